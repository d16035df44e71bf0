/*
 * Defines the one shared hook table; its pointers start null, so askPausePrompt and askMorePrompt
 * do nothing until set.
 */
#include "output/output_hooks.h"

OutputHooks outputHooks;

// The none console: draws nothing; copies the lines written after a
// text-mode reset to standard error (or fd) as UTF-8.
#pragma once

#include "console/console.h"

Console* makeNoneConsole(int fd = 2);

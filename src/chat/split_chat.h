/*
 * Runs the split-screen chat until the sysop presses Escape or F1.
 */
#pragma once
void splitChat();

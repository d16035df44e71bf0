// The prompts that wait for the caller: the pause prompt (any key) and the
// more prompt (Enter, N or NS); the output floor below asks for them through
// the hooks session/session_hooks installs.
#pragma once

void pausePrompt();
void morePrompt();

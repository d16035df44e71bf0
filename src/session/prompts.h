// The prompts that wait for the caller: the pause prompt (any key) and the
// more prompt (Enter, N or NS), and the hooks that let the output floor
// below ask for them.
#pragma once

void pausePrompt();
void morePrompt();
// Installs the prompts and the status-line drawing as the output floor's
// hooks. The door does it before start-up; every test harness too.
void installSessionHooks();

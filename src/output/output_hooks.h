// What the output floor asks of the session above it: the prompts that wait
// for a key, and the status rows drawn when the local window is cleared.
// The session installs them (installSessionHooks); wiring, not session
// state, so resetDoorState keeps them.
#pragma once

struct OutputHooks {
    void (*pausePrompt)() = nullptr;
    void (*morePrompt)() = nullptr;
    void (*drawStatusLine)() = nullptr;
};

extern OutputHooks outputHooks;

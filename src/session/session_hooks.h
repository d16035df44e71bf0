// The session's wiring under the floors below it: the output floor's
// prompts and status rows, start-up's capture and status rows, the capture
// close at every end.
#pragma once

// The door does it before start-up; every test binary, benchmark and fuzz
// target too.
void installSessionHooks();

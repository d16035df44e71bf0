// Running out of memory ends the door with exit code 203 and its closing
// line, wherever it happens. A reserve set aside at start is given back at
// the first failed allocation, so the closing steps have room to run; the
// failure itself still throws std::bad_alloc, which main turns into 203. One
// that escapes where nothing can catch it (a noexcept function, a
// destructor) ends the process the same way instead of by an abort.
#pragma once

// Sets the reserve aside and installs the handlers. end runs the closing
// steps of a run that ran out of memory where the exception could not reach
// main (null: a line on standard error); the process then exits with 203.
void installOutOfMemoryEnd(void (*end)());

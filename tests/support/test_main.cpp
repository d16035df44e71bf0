// Every test binary runs the output floor with the session's prompts and
// status line wired in, as the door does.
#include "session/session_hooks.h"

namespace {

const bool hooked = (installSessionHooks(), true);

}  // namespace

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking,
// for tests that start a listen: backing.
#pragma once

#include <cstdint>

uint16_t freeLoopbackPort();

// The door's heap as the status line reports it.
#pragma once

#include <cstdint>

// Bytes still free in the door's memory budget.
int64_t freeHeapBytes();

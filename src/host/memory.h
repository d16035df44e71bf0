// The door's heap as the status line reports it.
#pragma once

#include <cstdint>

// The heap the door allows itself: the resident size it must stay under.
constexpr int64_t heapBudgetBytes = 2 * 1024 * 1024;

// Bytes of the heap budget not taken by the allocator's blocks in use
// (its arenas and its separately mapped large blocks); 0 when over budget.
int64_t freeHeapBytes();

/*
 * Measures heap headroom from glibc's own counters.
 */
#include "host/memory.h"

#include <malloc.h>

int64_t freeHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    // Signed casts let an overrun go negative instead of wrapping.
    const int64_t inUse = static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
    const int64_t left = heapBudgetBytes - inUse;
    return left > 0 ? left : 0;
}

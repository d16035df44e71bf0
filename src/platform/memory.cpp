/*
 * Reports the free heap as a constant zero; nothing is measured.
 */
#include "platform/memory.h"

int64_t freeHeapBytes() { return 0; }

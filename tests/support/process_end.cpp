/*
 * Turns a thrown ProcessEnd into its code; other exceptions pass through.
 */
#include "support/process_end.h"

#include "host/process.h"

int exitCodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ProcessEnd& end) {
        return end.code;
    }
    return -1;
}

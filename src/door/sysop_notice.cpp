#include "door/sysop_notice.h"

#include "console/console.h"
#include "door/state.h"
#include "host/clock.h"

namespace {

// Long enough to be read across the redraws of a chat's start.
constexpr uint64_t noticeShownMs = 10000;

}  // namespace

void noteToSysop(const std::string& text) {
    sysopNotice.text = text;
    sysopNotice.untilMs = monotonicMs() + noticeShownMs;
    console().note(text);
}

#include "host/clock.h"

#include <cerrno>
#include <ctime>

#include "host/process.h"

namespace {

// The host's clock: time of day and date in local time, a monotonic clock
// for spans.
class RealClock : public Clock {
public:
    TimeOfDay timeOfDay() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm local{};
        time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        TimeOfDay t;
        t.hour = local.tm_hour;
        t.minute = local.tm_min;
        t.second = local.tm_sec > 59 ? 59 : local.tm_sec;   // a leap second reads as :59
        t.hundredths = static_cast<int>(now.tv_nsec / 10000000);
        return t;
    }

    CalendarDate date() override {
        time_t seconds = time(nullptr);
        std::tm local{};
        localtime_r(&seconds, &local);
        return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }

    uint64_t monotonicMs() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
    }

    void sleepMs(uint32_t ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // A signal cuts the wait short; SIGINT and SIGTERM end the door at
        // once, anything else lets the rest of the wait run.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) checkTerminationSignal();
    }

    uint32_t msToNextSecond() override {
        // Local time differs from UTC by whole seconds, so the wall clock's
        // second boundary is the time of day's.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<uint32_t>(1000 - now.tv_nsec / 1000000);
    }
};

RealClock realClock;
Clock* installedClock = nullptr;

}  // namespace

Clock& systemClock() {
    return installedClock ? *installedClock : realClock;
}

void installClock(Clock* clock) {
    installedClock = clock;
}

int utcOffsetMinutes() {
    time_t seconds = time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

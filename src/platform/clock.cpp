/*
 * Keeps time in two ways, selected by an atomic flag: real monotonic milliseconds, or a fake
 * counter that SleepMs and AdvanceFakeClock move forward without waiting. Local time is the
 * system's unless SetFakeLocalTime has injected a value, which stays until it is cleared with
 * null.
 */
#include <atomic>
#include <ctime>
#include <mutex>

#include "platform/platform.h"

namespace {
std::atomic<bool> s_fakeClock{false};
std::atomic<uint32_t> s_fakeNow{0};
std::mutex s_localTimeMutex;
bool s_hasFakeLocalTime = false;
LocalTime s_fakeLocalTime{};
}  // namespace

uint32_t NowMs() {
    if (s_fakeClock.load()) return s_fakeNow.load();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds from the monotonic clock's start, cut to 32 bits, so the value wraps about
    // every 49.7 days.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    if (s_fakeClock.load()) {
        s_fakeNow.fetch_add(ms);
        return;
    }
    SleepRealMs(ms);
}

void SleepRealMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into ts, so after an interruption the loop sleeps only
    // for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void UseFakeClock(uint32_t startMs) {
    // The start value is stored before the flag, so a reader that sees the flag already sees that
    // value.
    s_fakeNow.store(startMs);
    s_fakeClock.store(true);
}

void UseRealClock() { s_fakeClock.store(false); }

bool IsFakeClock() { return s_fakeClock.load(); }

void AdvanceFakeClock(uint32_t ms) { s_fakeNow.fetch_add(ms); }

LocalTime GetLocalTimeNow() {
    {
        std::lock_guard<std::mutex> lock(s_localTimeMutex);
        // The lock covers only the fake value; reading the real clock needs no lock.
        if (s_hasFakeLocalTime) return s_fakeLocalTime;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    LocalTime t{};
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.weekday = parts.tm_wday;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000L);
    return t;
}

void SetFakeLocalTime(const LocalTime* time) {
    std::lock_guard<std::mutex> lock(s_localTimeMutex);
    s_hasFakeLocalTime = time != nullptr;
    if (time) s_fakeLocalTime = *time;
}

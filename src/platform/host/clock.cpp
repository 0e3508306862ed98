#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/window.h"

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
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    if (s_fakeClock.load()) {
        AdvanceFakeClock(ms);
        return;
    }
    IdleMs(ms);
}

void IdleMs(uint32_t ms) {
    // The window thread sleeps as its backend says, so that the window system is still served.
    if (IsWindowThread()) {
        g_platformBackend->sleepOnWindowThread(ms);
    } else {
        SleepRealMs(ms);
    }
}

void SleepRealMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void UseFakeClock(uint32_t startMs) {
    s_fakeNow.store(startMs);
    s_fakeClock.store(true);
}

void UseRealClock() { s_fakeClock.store(false); }

bool IsFakeClock() { return s_fakeClock.load(); }

// ---- The clock's follower ----
// The follower's state, under s_followMutex. While it follows the fake clock, the clock is held at
// the end of its sleep (and at the current time while it is not asleep or a wake is pending).
namespace {
std::mutex s_followMutex;
std::condition_variable s_followSignal;
bool s_following = false;  // a thread keeps step with the fake clock
bool s_sleeping = false;
bool s_woken = false;
uint32_t s_sleepEnd = 0;

// Whether the follower must work before the clock may reach `target`.
bool FollowerHolds(uint32_t target) {
    return s_following && (!s_sleeping || s_woken || ClockDiff(target, s_sleepEnd) >= 0);
}
}  // namespace

void StartClockFollower() {
    std::lock_guard<std::mutex> lock(s_followMutex);
    s_following = s_fakeClock.load();
    s_sleeping = s_woken = false;
}

void StopClockFollower() {
    std::lock_guard<std::mutex> lock(s_followMutex);
    s_following = s_sleeping = s_woken = false;
    s_followSignal.notify_all();
}

void SleepClockFollower(uint32_t ms) {
    std::unique_lock<std::mutex> lock(s_followMutex);
    if (s_following) {
        s_sleepEnd = s_fakeNow.load() + ms;
        s_sleeping = true;
        s_followSignal.notify_all();
        s_followSignal.wait(lock, [] { return s_woken || ClockDiff(s_fakeNow.load(), s_sleepEnd) >= 0; });
        s_sleeping = false;
    } else {
        s_followSignal.wait_for(lock, std::chrono::milliseconds(ms), [] { return s_woken; });
    }
    s_woken = false;
}

void WakeClockFollower() {
    std::unique_lock<std::mutex> lock(s_followMutex);
    s_woken = true;
    s_followSignal.notify_all();
    s_followSignal.wait(lock, [] { return !s_following || (s_sleeping && !s_woken); });
}

namespace {
// Moves the fake clock on by `ms` under s_followMutex, in step with the follower's passes.
void AdvanceFollowed(std::unique_lock<std::mutex>& lock, uint32_t ms) {
    if (!s_following) {
        s_fakeNow.fetch_add(ms);
        return;
    }
    const uint32_t target = s_fakeNow.load() + ms;
    while (FollowerHolds(target)) {
        // The follower's pass falls within this step: the clock goes to its time and waits for it.
        if (s_sleeping && !s_woken && ClockDiff(s_sleepEnd, s_fakeNow.load()) > 0) s_fakeNow.store(s_sleepEnd);
        s_followSignal.notify_all();
        s_followSignal.wait(lock);
    }
    // Another thread may have moved the clock meanwhile; it never goes back.
    if (ClockDiff(target, s_fakeNow.load()) > 0) s_fakeNow.store(target);
}
}  // namespace

void AdvanceFakeClock(uint32_t ms) {
    std::unique_lock<std::mutex> lock(s_followMutex);
    AdvanceFollowed(lock, ms);
}

bool AdvanceFakeClockToFollower() {
    std::unique_lock<std::mutex> lock(s_followMutex);
    if (!s_following) return false;
    if (!s_sleeping || s_woken) {
        // A pass under way or asked for comes first: it may be the one awaited.
        s_followSignal.wait(lock, [] { return !s_following || (s_sleeping && !s_woken); });
        return true;
    }
    AdvanceFollowed(lock, static_cast<uint32_t>(std::max(ClockDiff(s_sleepEnd, s_fakeNow.load()), 0)));
    return true;
}

LocalTime GetLocalTimeNow() {
    {
        std::lock_guard<std::mutex> lock(s_localTimeMutex);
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

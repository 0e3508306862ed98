// Wall-clock bounds of tests that hold the engine to a time: the sanitizer builds (TAVREN_SANITIZE,
// AddressSanitizer with UndefinedBehaviorSanitizer; TAVREN_TSAN, ThreadSanitizer) run it several
// times slower, so a bound is multiplied by SANITIZER_TIME_SCALE, 1 in the other builds. The
// compilers say which sanitizer a build has; the build options define nothing of their own.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_TIME_SCALE = 5;
#else
constexpr int SANITIZER_TIME_SCALE = 1;
#endif

// Time bounds in tests that time the engine's real work on the real clock. The sanitizer builds
// run that work several times slower (and AddressSanitizer's leak check adds to every exit), so a
// bound that the normal build meets with room to spare is multiplied by this there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_SLOWDOWN = 5;
#else
constexpr int SANITIZER_SLOWDOWN = 1;
#endif

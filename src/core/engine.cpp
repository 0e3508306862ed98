#include "core/engine.h"

std::recursive_mutex g_frameLock;

namespace {
// How often the calling thread holds the frame lock through FrameLockHold.
thread_local int t_frameLockDepth = 0;
}  // namespace

FrameLockHold::FrameLockHold() {
    g_frameLock.lock();
    ++t_frameLockDepth;
}

FrameLockHold::~FrameLockHold() {
    --t_frameLockDepth;
    g_frameLock.unlock();
}

FrameLockReleased::FrameLockReleased() : m_depth(t_frameLockDepth) {
    for (int i = 0; i < m_depth; ++i) g_frameLock.unlock();
    t_frameLockDepth = 0;
}

FrameLockReleased::~FrameLockReleased() {
    for (int i = 0; i < m_depth; ++i) g_frameLock.lock();
    t_frameLockDepth = m_depth;
}

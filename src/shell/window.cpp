/*
 * Holds the window records, the request flags that scripts read, and the list of dropped file
 * names. The flags are atomics that scripts read and write through the system variables. The
 * dropped list and its visible count share one mutex, so they are always read together.
 */
#include "shell/window.h"

#include <mutex>
#include <vector>

WindowObject* g_windows[WINDOW_COUNT];
std::atomic<uint8_t> g_maximizeRequest{0};
std::atomic<uint8_t> g_minimizeRequest{0};
std::atomic<uint8_t> g_captionDoubleClickRequest{0};
std::atomic<uint8_t> g_closeRequest{0};
std::atomic<uint64_t> g_menuCommand{0};
std::atomic<int32_t> g_lastKeyDown{0};
std::atomic<int32_t> g_lastMouseButton{0};

namespace {
std::mutex s_droppedMutex;
std::vector<std::string> s_droppedFiles;
uint32_t s_droppedVisibleCount = 0;
}  // namespace

uint32_t GetDroppedFileCount() {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    return s_droppedVisibleCount;
}

void SetDroppedFileCount(uint32_t count) {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    // Example: with 5 names held, a count of 9 stores 5 and a count of 2 stores 2.
    s_droppedVisibleCount = count < s_droppedFiles.size() ? count : static_cast<uint32_t>(s_droppedFiles.size());
}

bool GetDroppedFile(uint32_t e, std::string* name) {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    // Checks the list size as well as the count, so a read stays inside the vector even if the two
    // disagree.
    if (e >= s_droppedVisibleCount || e >= s_droppedFiles.size()) return false;
    *name = s_droppedFiles[e];
    return true;
}

#include "movie/flash_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "movie/flash_header.h"
#include "platform/platform.h"

namespace {

// The part of a file read for its header: the header itself is at most 29 bytes, and a
// compressor puts only its own few bytes before it.
constexpr size_t HEADER_READ_SIZE = 1 << 20;

// The frame count of the movie held. Nothing plays, so the movie stands at its end, its last
// frame (frames count from 0): a script that waits until the current frame reaches the last (or
// until it stops playing) goes on at once.
int32_t s_heldFrames = 0;

int32_t UnavailableOpen(const char* path, const int32_t rect[4]) {
    if (!g_flashUnavailableShown) {
        g_flashUnavailableShown = true;
        ErrorBox(nullptr, Utf8ToCp932("このシステムには Flash の再生機能がないため、Flash の内容は表示されません。"));
    }
    s_heldFrames = ReadFlashFrameCount(path);
    return s_heldFrames;
}

void UnavailableClose() { s_heldFrames = 0; }
bool UnavailablePlaying() { return false; }
int32_t UnavailableCurrentFrame() { return s_heldFrames > 0 ? s_heldFrames - 1 : 0; }
FlashVariable UnavailableRootVariable(const char* name, std::string* text) { return FlashVariable::NO_PLAYER; }

}  // namespace

const FlashHost g_unavailableFlashHost = {
    .open = UnavailableOpen,
    .close = UnavailableClose,
    .playing = UnavailablePlaying,
    .currentFrame = UnavailableCurrentFrame,
    .rootVariable = UnavailableRootVariable,
};
const FlashHost* g_flashHost = &g_unavailableFlashHost;
bool g_flashUnavailableShown = false;

int32_t ReadFlashFrameCount(const char* path) {
    FILE* file = OpenEngineFile(path);
    if (!file) {
        WriteInfoLog(nullptr, "Flash file %s: cannot be read (%s).", path, std::strerror(errno));
        return 0;
    }
    std::vector<uint8_t> start(HEADER_READ_SIZE);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    std::fclose(file);
    FlashHeader header;
    const FlashHeaderResult result = ReadFlashHeader(start.data(), start.size(), &header);
    if (result != FLASH_HEADER_OK) {
        WriteInfoLog(nullptr, "Flash file %s: %s.", path, FlashHeaderResultText(result));
        return 0;
    }
    return header.frameCount;
}

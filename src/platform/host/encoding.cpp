#include <cerrno>
#include <iconv.h>

#include "platform/platform.h"

namespace {

enum Direction { CP932_TO_UTF8, UTF8_TO_CP932, CP932_TO_UTF32, DIRECTION_COUNT };

constexpr struct {
    const char* to;
    const char* from;
} DIRECTIONS[DIRECTION_COUNT] = {{"UTF-8", "CP932"}, {"CP932", "UTF-8"}, {"UTF-32LE", "CP932"}};

const iconv_t NO_DESCRIPTOR = reinterpret_cast<iconv_t>(-1);

// The descriptor of each direction, opened by the thread's first conversion that way and kept
// until the thread ends: opening one costs more than converting a line, and a start-up converts
// about a hundred. A descriptor serves one thread at a time, hence one set per thread.
struct Descriptors {
    iconv_t cd[DIRECTION_COUNT] = {NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR};
    ~Descriptors() {
        for (iconv_t d : cd) {
            if (d != NO_DESCRIPTOR) iconv_close(d);
        }
    }
};

thread_local Descriptors t_descriptors;

// Converts with iconv; a byte sequence that does not convert is copied through as it stands and
// the conversion resumes after it, so nothing of the text is dropped. A direction iconv cannot
// open copies the text (and is tried again by the next conversion).
std::string Convert(Direction direction, std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    iconv_t& cd = t_descriptors.cd[direction];
    if (cd == NO_DESCRIPTOR) cd = iconv_open(DIRECTIONS[direction].to, DIRECTIONS[direction].from);
    if (cd == NO_DESCRIPTOR) return std::string(text);
    // Each text starts in the initial state, whatever the last one left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(text.size() * 3 / 2 + 4);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: pass one byte through and go on.
            out.push_back(*in);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) { return Convert(CP932_TO_UTF8, text); }

std::string Utf8ToCp932(std::string_view text) { return Convert(UTF8_TO_CP932, text); }

uint32_t Cp932CharToCodePoint(std::string_view character) {
    if (character.empty() || character.size() > 2) return 0;
    // A byte that does not convert is copied through, which leaves a length that is no multiple
    // of four.
    std::string utf32 = Convert(CP932_TO_UTF32, character);
    if (utf32.size() != 4) return 0;
    return static_cast<uint32_t>(static_cast<uint8_t>(utf32[0])) | static_cast<uint32_t>(static_cast<uint8_t>(utf32[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(utf32[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(utf32[3])) << 24;
}

#include <cerrno>
#include <iconv.h>

#include "platform/platform.h"

namespace {

// Converts with iconv; a byte sequence that does not convert is copied through as it stands and
// the conversion resumes after it, so nothing of the text is dropped.
std::string Convert(const char* to, const char* from, std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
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
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) { return Convert("UTF-8", "CP932", text); }

std::string Utf8ToCp932(std::string_view text) { return Convert("CP932", "UTF-8", text); }

uint32_t Cp932CharToCodePoint(std::string_view character) {
    if (character.empty() || character.size() > 2) return 0;
    // A byte that does not convert is copied through, which leaves a length that is no multiple
    // of four.
    std::string utf32 = Convert("UTF-32LE", "CP932", character);
    if (utf32.size() != 4) return 0;
    return static_cast<uint32_t>(static_cast<uint8_t>(utf32[0])) | static_cast<uint32_t>(static_cast<uint8_t>(utf32[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(utf32[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(utf32[3])) << 24;
}

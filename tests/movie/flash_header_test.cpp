// The Flash header reader over files built field by field, plain and compressed.
#include <gtest/gtest.h>

#include <string>

#include "movie/flash_header.h"
#include "support/address_space_limit.h"
#include "support/flash_writer.h"

namespace {

// Hands the string's bytes and length to ReadFlashHeader, so each case can build, cut or prefix a
// file as a plain std::string.
FlashHeaderResult Read(const std::string& file, FlashHeader* header) {
    return ReadFlashHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), header);
}

// Crosses each of the three compression letters with each of the four rectangle widths, twelve
// files in all, and checks that every field comes back as it was written.
TEST(FlashHeader, EveryCompressionAndRectangleWidthGivesTheFields) {
    struct Case {
        // The bit width MakeFlashFile writes for each of the four rectangle values; the cases run
        // from 0 to 31.
        int fieldBits;
        int32_t rect[4];
        uint16_t frameCount;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}, 1},                                           // the smallest rectangle: one byte
        {15, {0, 12800, 0, 9600}, 240},
        {16, {-32768, 32767, -1, 1}, 65535},                            // negative fields are sign-extended
        {31, {-1073741824, 1073741823, 0, -1}, 7},                      // the largest: 17 bytes
    };
    for (const char compression : {'F', 'C', 'Z'}) {
        for (const Case& c : cases) {
            FlashFileFields fields;
            fields.compression = compression;
            fields.version = 13;
            fields.fieldBits = c.fieldBits;
            std::copy(std::begin(c.rect), std::end(c.rect), fields.rect);
            fields.frameRate = 0x1E80;  // 30.5 frames a second
            fields.frameCount = c.frameCount;
            const std::string file = MakeFlashFile(fields);
            FlashHeader header;
            // Names the compression and the width, so a failing expectation in the loop says which
            // of the twelve files it came from.
            SCOPED_TRACE(std::string(1, compression) + " bits " + std::to_string(c.fieldBits));
            ASSERT_EQ(Read(file, &header), FLASH_HEADER_OK);
            EXPECT_EQ(header.compression, compression);
            EXPECT_EQ(header.version, 13);
            EXPECT_EQ(header.frameCount, c.frameCount);
            EXPECT_EQ(header.frameRate, 0x1E80);
            // The streamed index tells which of the four rectangle values differs.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(header.frameRect[i], c.rect[i]) << i;
        }
    }
}

TEST(FlashHeader, ACutFileIsShortUntilItsHeaderIsWhole) {
    for (const char compression : {'F', 'C', 'Z'}) {
        FlashFileFields fields;
        fields.compression = compression;
        fields.fieldBits = 31;
        fields.frameCount = 321;
        // With no tags, the file holds little beyond its header, so the cuts below fall in the
        // header or, for a compressed file, near its stream's end.
        fields.tags.clear();
        const std::string file = MakeFlashFile(fields);
        // The plain file ends with its header; a compressed one may lose the end of its stream
        // once the header's bytes are out, but a cut never reads as damage.
        bool whole = false;
        // Every prefix from zero bytes up to one byte short of the whole file is read; the whole
        // file itself is not.
        for (size_t size = 0; size < file.size(); ++size) {
            FlashHeader header;
            const FlashHeaderResult result = Read(file.substr(0, size), &header);
            if (result == FLASH_HEADER_OK) {
                // Once a prefix reads OK, `whole` stays set, so any longer prefix that then fails
                // is reported below.
                whole = true;
                // A plain file ends with its header, so no cut of it may read OK.
                EXPECT_NE(compression, 'F');
                EXPECT_EQ(header.frameCount, 321);
            } else {
                EXPECT_FALSE(whole) << compression << " cut at " << size;
                EXPECT_EQ(result, FLASH_HEADER_SHORT) << compression << " cut at " << size << ": " << FlashHeaderResultText(result);
            }
        }
    }
}

TEST(FlashHeader, ForeignOrDamagedFilesGetTheirResult) {
    // The default fields give a valid body to put behind a wrong signature.
    const std::string plain = MakeFlashFile({});
    FlashFileFields zlib;
    zlib.compression = 'C';
    std::string brokenZlib = MakeFlashFile(zlib);
    brokenZlib[8] = 0x7F;  // not a zlib stream header
    FlashFileFields lzma;
    lzma.compression = 'Z';
    std::string badProperties = MakeFlashFile(lzma);
    // The byte right after the byte changed in brokenZlib starts the properties here.
    badProperties[12] = static_cast<char>(0xFF);  // lc/lp/pb beyond their limits
    std::string brokenLzma = MakeFlashFile(lzma);
    brokenLzma[17] = 1;  // the range coder's first byte is always 0
    const struct {
        std::string file;
        FlashHeaderResult result;
    } cases[] = {
        {"", FLASH_HEADER_SHORT},
        {"FW", FLASH_HEADER_SHORT},
        {"FWS\x0a", FLASH_HEADER_SHORT},
        {"GIF89a" + plain, FLASH_HEADER_SIGNATURE},
        {"fws" + plain.substr(3), FLASH_HEADER_SIGNATURE},
        {brokenZlib, FLASH_HEADER_DAMAGED},
        {badProperties, FLASH_HEADER_DAMAGED},
        {brokenLzma, FLASH_HEADER_DAMAGED},
    };
    // Whatever the result, a failed read must leave frameCount at 0.
    for (const auto& c : cases) {
        FlashHeader header;
        EXPECT_EQ(Read(c.file, &header), c.result) << c.file.size() << " bytes";
        EXPECT_EQ(header.frameCount, 0);
    }
}

TEST(FlashHeader, AnLzmaFileDeclaringAHugeDictionaryIsReadWithoutAllocatingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not keep to an address-space limit";
#endif
    FlashFileFields fields;
    fields.compression = 'Z';
    fields.frameCount = 99;
    // Declares the largest 32-bit dictionary size, far beyond the 256 MiB limit set below.
    fields.lzmaDictionary = 0xFFFFFFFFu;
    const std::string file = MakeFlashFile(fields);
    FlashHeader header;
    // Taken after the file is built, so only the read runs under the limit; an OK result with the
    // right frame count shows the header came out without the declared dictionary being allocated.
    AddressSpaceLimit limit(256u << 20);
    EXPECT_EQ(Read(file, &header), FLASH_HEADER_OK);
    EXPECT_EQ(header.frameCount, 99);
}

}  // namespace

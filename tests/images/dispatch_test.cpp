/*
 * Tests how DecodeImageFile picks a decoder by file type. Files of several types are written under
 * the fixture's directory, and each record is filled by ProbeDiskFile and FileTypeOfExtension. The
 * test then checks the result, the start of the report and the first pixel, and that the record's
 * data is freed; on failure the image's pixel buffer and GIF frames must also stay empty.
 */
#include <cstring>

#include "core/files.h"
#include "images/image_fixture.h"
#include "support/image_writer.h"

namespace {

using ImageFile = ImageTest;

TEST_F(ImageFile, EachTypeGoesToItsDecoderWithTheCallersReports) {
    BmpSpec bmp;
    bmp.rows = PackBmpRows(24, {{0x00102030}});
    WriteFile("cg/a.bmp", MakeBmp(bmp));
    // Starts like a PSD; the loader refuses it with E100220 and the name.
    WriteFile("cg/b.psd", "8BPS whatever follows");
    WriteFile("cg/c.jpg", "not a JPEG at all");
    // A 2 × 2 GIF screen followed by an unknown block byte, refused with E100215.
    WriteFile("cg/d.gif", "GIF89a\x02\x00\x02\x00\x00\x00\x00\x07");
    // A 1 × 1 GIF whose palette entries are 010203 and 040506; its one pixel is index 1, so it
    // decodes to 0xFF040506.
    WriteFile("cg/e.gif", GifBuilder(1, 1, std::string("\x01\x02\x03\x04\x05\x06", 6)).AddImage([] {
        GifBuilder::Image image;
        image.width = image.height = 1;
        image.indexes = {1};
        return image;
    }()).Finish());
    // A .wav is not an image: the result is 1, with no report and no pixels.
    WriteFile("se/f.wav", "RIFF");
    struct Case {
        const char* name;
        int result;
        const char* report;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"cg\\a.bmp", 0, "", 0xFF102030},
        {"cg\\e.gif", 0, "", 0xFF040506},
        {"cg\\b.psd", -1, "E100220 cg\\b.psd", 0},
        {"cg\\c.jpg", -1, "E100210 ", 0},
        {"cg\\d.gif", -1, "E100215 ", 0},
        {"se\\f.wav", 1, "", 0},
        {"cg\\missing.png", -1, "[cg\\missing.png]", 0},  // the file layer's own text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedFile record{};
        // A probe of the disk fills the record as LocateMediaFile does (a missing file keeps the
        // type of its name, so its load fails in the file layer).
        ProbeDiskFile(&record, c.name, 1);
        record.fileType = FileTypeOfExtension(c.name);
        EXPECT_EQ(DecodeImageFile(&record, c.name, &m_image), c.result);
        std::string report = TakeReport();
        // Only the expected report's own length is compared, since the report may go on after it;
        // an empty expectation must match the whole report.
        EXPECT_EQ(report.substr(0, *c.report ? std::strlen(c.report) : std::string::npos), c.report);
        EXPECT_EQ(record.data, nullptr);
        if (c.result == 0) {
            EXPECT_EQ(Pixel(0, 0), c.pixel);
        } else {
            EXPECT_EQ(m_image.pixels, nullptr);
            EXPECT_EQ(m_image.gifFrames, nullptr);
        }
        // Freed before the next case reuses m_image.
        FreeDecodedImage(&m_image);
    }
}

}  // namespace

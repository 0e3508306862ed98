// Fixture for decoder tests: every code the decoders report has the text "E<code> <file name>",
// so a test reads back which code was reported last and for which file.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "images/image_decode.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"

class ImageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::vector<std::pair<int, std::string>> texts;
        for (int code : {100030, 100070, 100080, 100090, 100091, 100092, 100200, 100210, 100215, 100220, 104060}) {
            texts.emplace_back(code, "E" + std::to_string(code) + " %s");
        }
        std::string image = MakeQzeImage(texts);
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        g_errorText[0] = '\0';
    }
    void TearDown() override {
        FreeDecodedImage(&m_image);
        EngineTest::TearDown();
    }
    // The last report since the previous call ("" for none); clears the quit request it set.
    std::string TakeReport() {
        std::string text = g_errorText;
        g_errorText[0] = '\0';
        g_quitRequested.store(false);
        return text;
    }
    using Decoder = int (*)(const uint8_t*, size_t, const char*, DecodedImage*);
    // Decodes the bytes into m_image (emptied first).
    int Decode(Decoder decode, const std::string& bytes, const char* name = "x") {
        FreeDecodedImage(&m_image);
        return decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, &m_image);
    }
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = m_image.pixels + 4 * (static_cast<size_t>(y) * m_image.width + x);
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    std::vector<uint32_t> Row(int y) const {
        std::vector<uint32_t> row;
        for (int x = 0; x < m_image.width; ++x) row.push_back(Pixel(x, y));
        return row;
    }

    DecodedImage m_image;
};

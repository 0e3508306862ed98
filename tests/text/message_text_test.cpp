#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "desktop/input.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "script/script_game.h"
#include "support/golden.h"
#include "text/fonts.h"
#include "text/message_text.h"

namespace {

// Message tests run scripts against a message layer "W0/msg" (102 x 200 unless a test makes
// another); the default face ("ＭＳ ゴシック", fixed pitch) advances 20 pixels for a double-byte
// character and 10 for a single-byte one at the default 20-pixel cell.
class MessageTextTest : public ScriptGameTest {
protected:
    void SetUp() override {
        ScriptGameTest::SetUp();
        ASSERT_NE(BuildLayerTree(640, 480), nullptr);
        MakeLayer();
    }
    // A fresh engine with the message layer.
    void Fresh() {
        Restart();
        ASSERT_NE(BuildLayerTree(640, 480), nullptr);
        m_layer = nullptr;
        MakeLayer();
    }
    // Replaces the message layer by a transparent one of the given size.
    void MakeLayer(int width = 102, int height = 200) {
        if (m_layer) FreeLayerNode(m_layer);
        if (M().targetLayer == m_layer) M().targetLayer = nullptr;
        m_layer = CreateNamedNode(g_layerTreeRoot, "W0/msg", false, 5);
        ASSERT_NE(m_layer, nullptr);
        LayerObject* object = NewLayerObject(m_layer);
        ASSERT_NE(object, nullptr);
        object->width = width;
        object->height = height;
        object->pixels = AllocLayerPixels(nullptr, width, height, nullptr);
        ASSERT_NE(object->pixels, nullptr);
        std::memset(object->pixels, 0, static_cast<size_t>(width) * height * 4);
    }
    LayerObject* Layer() const { return LayerOf(m_layer); }
    uint32_t Pixel(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, Layer()->pixels + 4 * (static_cast<size_t>(y) * Layer()->width + x), 4);
        return p;
    }
    // Alpha of the cell's pixels, summed.
    int Ink(int x0, int y0, int w = 20, int h = 20) const {
        int ink = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) ink += static_cast<int>(Pixel(x, y) >> 24);
        return ink;
    }
    // Queues `text` (UTF-8) directly and types it without delays.
    void TypeAll(const char* text) {
        Queue(text);
        g_messageState->targetLayer = m_layer;
        g_showAllText = 1;
        TypeMessageChars();
    }
    static void Queue(const char* text) {
        const std::string sjis = Sjis(text);
        ASSERT_EQ(AppendMessageText(sjis.data(), static_cast<int32_t>(sjis.size()), false), 0);
    }
    static MessageState& M() { return *g_messageState; }

    TreeNode* m_layer = nullptr;
};

// A started engine's queue is an emptied one: clearing it again changes no byte of the state.
TEST_F(MessageTextTest, AStartedQueueIsAsAClearLeavesIt) {
    ASSERT_EQ(InitMessageState(), 0);
    std::vector<uint8_t> started(sizeof(MessageState));
    std::memcpy(started.data(), g_messageState, sizeof(MessageState));
    EXPECT_EQ(M().clearPending, 0);
    M().clearPending = 1;
    ClearMessageText();
    EXPECT_EQ(std::memcmp(started.data(), g_messageState, sizeof(MessageState)), 0);
}

TEST_F(MessageTextTest, LineBreakingFollowsTheJapaneseRules) {
    // A 20-pixel cell on a 102-pixel-wide layer: the last place starts at x = 60 (x + 2 + 2w >= W),
    // two or three places are left from x = 40 (x + 2 + 4w >= W), nothing fits from x = 80.
    struct Case {
        int x;
        const char* text;
        int penX, penY;  // after typing
    };
    const Case cases[] = {
        {40, "あ", 60, 0},     // two places left: drawn
        {40, "「", 20, 20},    // an opening never takes the last places
        {40, "『", 20, 20},    {40, "（", 20, 20},
        {40, "！？", 80, 0},   // kept together on the line
        {40, "！あ", 20, 20},  // "！" alone is an ordinary character; "あ" then wraps
        {60, "。", 80, 0},     // last place: a closing character stays
        {60, "ょ", 80, 0},     {60, "）", 80, 0},   {60, "ッ", 80, 0},
        {60, "あ", 20, 20},    // last place: an ordinary character wraps
        {60, "A", 10, 20},     // so does every single-byte character
        {80, "。", 20, 20},    // no place at all: everything wraps
        {80, "A", 10, 20},
        {0, "ABCDEF", 60, 0},  // half-width runs break by character, not by word
        {0, "ABCDEFG", 10, 20},
        {0, "あいう", 60, 0},  {0, "あいうえ", 20, 20},
        {0, "あいう。", 80, 0},  // the closing mark takes the last place
        {0, "AあBい", 60, 0},  {0, "AあBいC", 10, 20},
    };
    for (const Case& c : cases) {
        M().clearPending = 1;
        ClearMessageText();
        M().penX = c.x;
        M().penY = 0;
        TypeAll(c.text);
        EXPECT_EQ(M().penX, c.penX) << c.x << " " << c.text;
        EXPECT_EQ(M().penY, c.penY) << c.x << " " << c.text;
        EXPECT_EQ(M().codeIndex, M().codeCount) << c.text;
    }
}

TEST_F(MessageTextTest, TypedTextLandsInTheLayersPixels) {
    M().topColour = 0xFF0000;
    M().bottomColour = 0x0000FF;
    TypeAll("あA");
    EXPECT_GT(Ink(0, 0), 255 * 20);     // the kana's cell
    EXPECT_GT(Ink(20, 0, 10), 255 * 5);  // the letter's half cell
    EXPECT_EQ(Ink(40, 0, 60), 0);
    EXPECT_EQ(Ink(0, 20, 102, 20), 0);
    EXPECT_EQ(Layer()->hasAlpha, 1);
    // Replace mode writes every pixel of the cell with the row's graded colour: red to blue over
    // the 20 rows, top + (bottom - top) * r / 19 per channel.
    for (int r : {0, 2, 19}) {
        const uint32_t red = 255 - 255 * r / 19, blue = 255 * r / 19;
        for (int x = 0; x < 20; ++x) EXPECT_EQ(Pixel(x, r) & 0xFFFFFF, red << 16 | blue) << x << "," << r;
    }
}

// Typed text as the player sees it, kept as a golden frame: two lines of Japanese on a 240 x 64
// layer, graded from yellow to orange: a message antialiased and blended over the layer, wrapped
// by the line rules ("、" and "の" end the first line), then a line in bold with the aliased blit.
TEST_F(MessageTextTest, TypedTextMatchesItsGoldenFrame) {
    MakeLayer(240, 64);
    M().topColour = 0xFFF080;
    M().bottomColour = 0xFF8020;
    M().blendOver = 1;
    TypeAll("ようこそ、テキストの世界へ！");
    M().penX = 0;
    M().penY = 40;
    M().blendOver = 0;
    M().drawMode = 0;
    M().bold = 1;
    TypeAll("漢字とかなABC。");
    GoldenPicture shown;
    shown.width = Layer()->width;
    shown.height = Layer()->height;
    shown.bgra.assign(Layer()->pixels, Layer()->pixels + 4 * static_cast<size_t>(shown.width) * shown.height);
    EXPECT_EQ(CompareWithGolden("typed_text", shown), "");
}

TEST_F(MessageTextTest, CharactersAreTypedAtTheirDelayTheFirstAtOnce) {
    ASSERT_TRUE(Load(std::string("*SYSTEM_START\n"
                          "    msgwindow layer=\"msg\", delay=50, endnewline=0, endpage=0, endclick=0\n"
                          "    msgtext text=\"あいAB\"\n"
                          "    msgend\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass();  // the script queues the message and waits
    ASSERT_EQ(TakeReport(), 0);
    EXPECT_EQ(M().penX, 0);
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 1);
    Pass();
    EXPECT_EQ(M().penX, 20);  // the first character at once
    // Double-byte characters every 50 ms, single-byte ones every 25 ms.
    struct Step {
        uint32_t ms;
        int penX;
    };
    for (Step s : {Step{49, 20}, Step{1, 40}, Step{24, 40}, Step{1, 50}, Step{24, 50}, Step{1, 60}}) {
        SleepMs(s.ms);
        Pass();
        EXPECT_EQ(M().penX, s.penX) << NowMs();
    }
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 0);  // the 'E' ran in the same step

    // A frame that comes late types every character that is due.
    Fresh();
    MakeLayer(200, 40);
    ASSERT_TRUE(Load(std::string("*SYSTEM_START\n"
                          "    msgwindow layer=\"msg\", delay=50, endnewline=0, endpage=0, endclick=0\n"
                          "    msgtext text=\"あいうえ\"\n"
                          "    msgend\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass(2);
    SleepMs(120);
    Pass();
    EXPECT_EQ(M().penX, 60);
    SleepMs(30);  // the clock kept its 50 ms steps: the last is due at 150
    Pass();
    EXPECT_EQ(M().penX, 80);
}

TEST_F(MessageTextTest, AClickStopWaitsForANewPress) {
    ASSERT_TRUE(Load(std::string("global int pen\n"
                          "*SYSTEM_START\n"
                          "    msgwindow layer=\"msg\", delay=100\n"
                          "    msgtext text=\"あい\"\n"
                          "    msgend\n"
                          "    msgwindowinfo penx=1, result=pen\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass(2);
    EXPECT_EQ(M().penX, 20);
    // An advance key pressed while characters are pending shows the rest from the next step on.
    g_keyStates[13] = 1;
    Pass();
    EXPECT_EQ(M().penX, 20);
    g_keyStates[13] = 2;
    Pass();
    EXPECT_EQ(M().penX, 40);
    EXPECT_EQ(M().waitingForClick, 1);
    // Held, not newly pressed: the stop stays.
    Pass(3);
    EXPECT_EQ(M().waitingForClick, 1);
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 1);
    g_keyStates[13] = 1;
    Pass();
    EXPECT_EQ(M().waitingForClick, 0);  // consumed; 'R', 'P' and 'E' run in the next step
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 1);
    g_keyStates[13] = 2;
    Pass();
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 0);
    EXPECT_EQ(M().codeCount, 0);  // the queue is emptied, the picture stays cleared
    EXPECT_EQ(Int(1000), 0);      // the page clear put the pen back
    EXPECT_EQ(Ink(0, 0, 102, 40), 0);
}

TEST_F(MessageTextTest, AHeldSkipKeyTypesEverythingAndPassesStops) {
    ASSERT_TRUE(Load(std::string("*SYSTEM_START\n"
                          "    msgwindow layer=\"msg\", delay=100, endpage=0\n"
                          "    msgtext text=\"あいう\"\n"
                          "    msgend\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass();
    g_keyStates[17] = 5;
    Pass();  // all three typed, the stop consumed at once
    EXPECT_EQ(M().penX, 60);
    EXPECT_EQ(M().waitingForClick, 0);
    Pass();
    EXPECT_EQ(M().penY, 20);  // the new line ran
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 0);
}

TEST_F(MessageTextTest, MessagesWithoutTypingOrTarget) {
    // Message mode 0 discards the message, and the thread goes on in the next step.
    ASSERT_TRUE(Load(std::string("*SYSTEM_START\n"
                          "    msgwindow layer=\"msg\", mode=0\n"
                          "    msgtext text=\"あい\"\n"
                          "    msgend\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass(2);
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 0);
    EXPECT_EQ(M().codeCount, 0);
    EXPECT_EQ(Ink(0, 0, 102, 20), 0);

    // Without a target layer the thread waits until one is set.
    Fresh();
    ASSERT_TRUE(Load(std::string("*SYSTEM_START\n"
                          "    msgtext text=\"あい\"\n"
                          "    msgend\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass(5);
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 1);
    EXPECT_EQ(M().codeIndex, 0);
}

TEST_F(MessageTextTest, AnOverflowDropsTheRestOfTheMessageButRunsItsCodes) {
    MakeLayer(102, 45);  // room for two lines
    TypeAll("あいうえおかきくけこ");
    EXPECT_EQ(M().penY, 40);  // "き" wrapped to a third line that does not fit
    EXPECT_EQ(M().byteIndex, M().byteCount);
    EXPECT_EQ(M().codeIndex, M().codeCount);
    EXPECT_GT(Ink(40, 20), 0);  // "か" was the last one drawn
    EXPECT_EQ(Ink(60, 20), 0);
    // After a page clear in the same message the characters stay dropped: nothing is read past
    // the queued text and nothing drawn.
    ASSERT_TRUE(AppendMessageCode('P', false));
    Queue("さし");
    ASSERT_TRUE(AppendMessageCode('C', false));
    TypeMessageChars();
    EXPECT_EQ(M().waitingForClick, 1);
    EXPECT_EQ(M().penX, 0);
    EXPECT_EQ(M().byteIndex, M().byteCount);
    EXPECT_EQ(Ink(0, 0, 102, 45), 0);
    // The next message is typed again.
    M().waitingForClick = 0;
    M().codeIndex += 1;
    ASSERT_TRUE(AppendMessageCode('E', false));
    Queue("すせ");
    g_showAllText = 1;
    TypeMessageChars();
    EXPECT_EQ(M().penX, 40);
    EXPECT_GT(Ink(0, 0), 0);
    EXPECT_EQ(M().byteIndex, M().byteCount);

    // A target without a picture: a page clear only moves the pen.
    uint8_t* pixels = std::exchange(Layer()->pixels, nullptr);
    ASSERT_TRUE(AppendMessageCode('P', false));
    TypeMessageChars();
    EXPECT_EQ(M().penX, 0);
    Layer()->pixels = pixels;
}

TEST_F(MessageTextTest, CommandsQueueTextValuesAndCodes) {
    ASSERT_TRUE(Load(std::string("global str tab = \"a\\tb\"\n"
                          "*SYSTEM_START\n"
                          "    textstyle height=24\n"
                          "    msgvalue value=-5\n"
                          "    msgvalue value=tab\n"
                          "    msgvalue value=1.5\n"
                          "    msgtext text=\"あx\"\n"
                          "    msgwindow newline=1, page2=1\n"
                          "*halt\n"
                          "    wait 1\n"
                          "    jump \"halt\"\n")));
    Pass();
    ASSERT_EQ(TakeReport(), 0);
    EXPECT_EQ(std::string(M().textBytes), "-5a b1.500000" + Sjis("あ") + "x");
    EXPECT_EQ(std::string(M().codes), "111111111111121Rp");
    EXPECT_EQ(M().charHeights[15], 24);  // every code #80 appends has the current cell
    EXPECT_EQ(M().charHeights[16], 24);
    EXPECT_EQ(M().charWidths[16], 20);
}

TEST_F(MessageTextTest, ValuesAndQueuesThatDoNotFitAreRefused) {
    // "%f" of 1e300 is over 300 characters, all of them queued.
    ASSERT_TRUE(Load("global float f = 1.0\n"
                     "global str s = \"\"\n"
                     "*SYSTEM_START\n"
                     "    loop 50\n"
                     "        f *= 1000000.0\n"
                     "    endloop\n"
                     "    msgvalue value=f\n"
                     "    loop 1025\n"
                     "        s = s + \"a\"\n"
                     "    endloop\n"
                     "    msgvalue value=s\n"
                     "    end\n"));
    Pass();
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", Float(1000));
    EXPECT_GT(std::strlen(expected), 300u);
    EXPECT_EQ(std::string(M().textBytes), expected);
    EXPECT_EQ(TakeReport(), 102030);  // a value over 1024 bytes
    EXPECT_EQ(M().byteCount, static_cast<int32_t>(std::strlen(expected)));

    // Text beyond 8190 bytes.
    Fresh();
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    loop 9\n"
                     "        msgtext text=\"" + std::string(1000, 'x') + "\"\n"
                     "    endloop\n"
                     "    end\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 102000);
    EXPECT_EQ(M().byteCount, 8000);

    // Control codes alone fill the 8192-entry queue: refused, never written past it.
    Fresh();
    ASSERT_TRUE(Load("*SYSTEM_START\n    loop 9000\n        msgwindow newline=1\n    endloop\n    end\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 102000);
    EXPECT_EQ(M().codeCount, MESSAGE_CODE_LIMIT);
    EXPECT_EQ(M().codes[MESSAGE_CODE_LIMIT], '\0');

    // The message end needs room for all its codes.
    Fresh();
    ASSERT_TRUE(Load("*SYSTEM_START\n    msgend\n    end\n"));
    M().codeCount = MESSAGE_CODE_LIMIT - 3;
    Pass();
    EXPECT_EQ(TakeReport(), 102000);
    EXPECT_EQ(M().codeCount, MESSAGE_CODE_LIMIT - 3);
    EXPECT_EQ(ThreadRecord("SYSTEM")->messageBusy, 0);
}

TEST_F(MessageTextTest, WindowSettingsAreKeptInRange) {
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    msgwindow advance1=0, advance2=5000, advance3=-4, advance4=65, skip1=1023, skip2=1024, delay=-20\n"
                     "    wait 1\n"
                     "    msgwindow delay=100000\n"
                     "    wait 1\n"
                     "    msgwindow click=1, newline=1\n"
                     "    msgwindow mode=0, click=1, newline=1\n"
                     "*halt\n"
                     "    wait 1\n"
                     "    jump \"halt\"\n"));
    Pass();
    EXPECT_EQ(g_advanceKeys[0], NO_KEY);
    EXPECT_EQ(g_advanceKeys[1], NO_KEY);
    EXPECT_EQ(g_advanceKeys[2], NO_KEY);
    EXPECT_EQ(g_advanceKeys[3], 65);
    EXPECT_EQ(g_skipKeys[0], NO_KEY);
    EXPECT_EQ(g_skipKeys[1], NO_KEY);
    EXPECT_EQ(M().charDelayMs, 0);
    Pass();
    EXPECT_EQ(M().charDelayMs, MAX_CHAR_DELAY);
    Pass();
    EXPECT_EQ(std::string(M().codes), "C");  // in message mode the click stop yields at once
    Pass();
    EXPECT_EQ(std::string(M().codes), "CCR");
}

TEST_F(MessageTextTest, AFailedTargetLookupKeepsTheOldTarget) {
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    msgwindow layer=\"msg\"\n"
                     "    msgwindow layer=\"nothere\"\n"
                     "    end\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 101250);
    EXPECT_EQ(M().targetLayer, m_layer);
    EXPECT_EQ(Layer()->isMessageTarget, 1);
    // Freeing the target clears the message state's reference.
    FreeLayerNode(m_layer);
    EXPECT_EQ(M().targetLayer, nullptr);
}

TEST_F(MessageTextTest, TextStyleValuesCombineWithTheMessageState) {
    struct Case {
        const char* argument;
        int32_t width;
    };
    const Case cases[] = {
        {"width=300", 300},  // a plain set is not clamped
        {"width+=300", 256}, {"width-=50", 0},  {"width*=-2", 0},
        {"width*=3", 60},    {"width/=0", 20},  {"width/=3", 6},
    };
    for (const Case& c : cases) {
        Fresh();
        ASSERT_TRUE(Load(std::string("*SYSTEM_START\n    textstyle ") + c.argument + "\n    end\n"));
        Pass();
        EXPECT_EQ(TakeReport(), 0) << c.argument;
        EXPECT_EQ(M().charWidth, c.width) << c.argument;
        EXPECT_EQ(g_slotCharWidth[0], c.width) << c.argument;
    }
    // Another slot takes the message state's value as its base and leaves the state alone.
    Fresh();
    ASSERT_TRUE(Load("*SYSTEM_START\n    textstyle slot=3, height+=4, bottom=0x123456, mode=0\n"
                     "    textstyle slot=8\n    end\n"));
    Pass();
    EXPECT_EQ(g_slotCharHeight[3], 24);
    EXPECT_EQ(g_slotBottomColour[3], 0x123456u);
    EXPECT_EQ(g_slotDrawMode[3], 0);
    EXPECT_EQ(M().lineHeight, 20);
    EXPECT_EQ(M().drawMode, 1);
    EXPECT_EQ(g_currentFontSlot, 0);
    EXPECT_EQ(TakeReport(), 101000);  // slot 8 does not exist
}

TEST_F(MessageTextTest, TextStyleQueries) {
    ASSERT_TRUE(Load(std::string("global int n[4]\n"
                          "global str face\n"
                          "*SYSTEM_START\n"
                          "    textstyleinfo count=1, result=n[0]\n"
                          "    textstyleinfo advance=1, text=\"A\", result=n[1]\n"
                          "    textstyleinfo advance=1, result=n[2]\n"
                          "    textstyleinfo face=1, result=face\n"
                          "    textstyleinfo western=1, font=1, result=n[3]\n"
                          "    textstyleinfo face=1, font=0, result=face\n"
                          "    end\n")));
    Pass();
    EXPECT_EQ(Int(1000, 0), GetFontCount());
    EXPECT_EQ(Int(1000, 1), 10);
    EXPECT_EQ(Int(1000, 2), 0);  // nothing to measure
    EXPECT_EQ(Text(1001), Sjis("ＭＳ ゴシック"));
    EXPECT_EQ(Int(1000, 3), GetFontNonJapanese(0));
    EXPECT_EQ(TakeReport(), 101010);
}

}  // namespace

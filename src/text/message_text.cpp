/*
 * Holds the single message queue and types it into the target layer. The append functions copy the
 * current cell size, colours, boldness and delay into per-code arrays, so later attribute changes
 * never affect text already queued. Once a frame, the scheduler calls UpdateMessageText for a busy
 * thread. It reads the advance and skip keys and calls TypeMessageChars, which walks the codes and
 * the text bytes with two separate indices, draws through DrawGlyph and applies line-break rules.
 * Typing stops at a delay, a click stop or the end of the queue. When every code is typed,
 * clearPending empties the queue and the thread is released.
 */
#include "text/message_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "script/scheduler.h"
#include "text/fonts.h"

MessageState* g_messageState = nullptr;
int32_t g_advanceKeys[MESSAGE_KEYS];
int32_t g_skipKeys[MESSAGE_KEYS];
uint8_t g_showAllText = 0;
uint32_t g_lastCharTime = 0;
const int64_t* g_messageKeyStates = nullptr;

namespace {

// The characters that may take the last place of a line, in the order they are tested.
constexpr char NO_START_CHARS[][3] = {
    "\x82\x9F", "\x82\xA1", "\x82\xA3", "\x82\xA5", "\x82\xA7", "\x82\xE1", "\x82\xE3", "\x82\xE5",
    "\x82\xC1", "\x83\x40", "\x83\x42", "\x83\x44", "\x83\x46", "\x83\x48", "\x83\x83", "\x83\x85",
    "\x83\x87", "\x83\x62", "\x81\x42", "\x81\x41", "\x81\x76", "\x81\x78", "\x81\x6A",
};
constexpr char EXCLAMATION[] = "\x81\x49";  // ！
constexpr char QUESTION[] = "\x81\x48";     // ？
// Openings that never take one of the last three places: 「, 『, （.
constexpr char NO_END_CHARS[][3] = {"\x81\x75", "\x81\x77", "\x81\x69"};

// Compares exactly two bytes; the callers below pass only the pairs of double-byte codes.
bool SamePair(const char* a, const char* b) { return a[0] == b[0] && a[1] == b[1]; }

LayerObject* TargetObject() { return LayerOf(g_messageState->targetLayer); }

// Draws the character of code i from byte b at the pen and moves the pen; returns its bytes.
int DrawMessageChar(int i, int b) {
    MessageState& m = *g_messageState;
    const int size = m.codes[i] == CODE_DOUBLE ? 2 : 1;
    // The terminator turns one or two bytes into a string for DrawGlyph; the code, not the bytes,
    // decides the size.
    char glyph[3] = {m.textBytes[b], size == 2 ? m.textBytes[b + 1] : '\0', '\0'};
    // Colours, size and boldness come from the copy taken when the character was queued; draw mode
    // and blending are the state's at draw time.
    const GlyphStyle style{m.charTopColours[i], m.charBottomColours[i], m.charWidths[i], m.charHeights[i],
                           m.charBold[i],        m.drawMode,            m.blendOver};
    // DrawGlyph advances 0 for an unusable cell, so the pen then stays where it is.
    m.penX += DrawGlyph(glyph, style, 0, m.penX, m.penY, m.targetLayer);
    return size;
}

int HeightOf(int k) {
    const MessageState& m = *g_messageState;
    // 0 past the last code, so the fit tests then only check pen y + 2 against the layer height.
    return k < m.codeCount ? m.charHeights[k] : 0;
}

// The target cannot hold the next line: this and the message's remaining characters are
// dropped (their bytes are passed over, so codes queued after the message still find theirs).
int Overflow() {
    MessageState& m = *g_messageState;
    m.dropping = 1;
    m.byteIndex += m.codes[m.codeIndex] == CODE_DOUBLE ? 2 : 1;
    // Returning 1 makes TypeMessageChars skip drawing; it still steps codeIndex, and later
    // characters go through its dropping branch until CODE_END.
    return 1;
}

// Moves the pen to the next line; 1 when that line does not fit either.
int Wrap(int64_t layerHeight) {
    MessageState& m = *g_messageState;
    const int i = m.codeIndex;
    m.penX = 0;
    // The line is as tall as the character being wrapped.
    m.penY += HeightOf(i);
    // Uses the following code's height: layer height 100, pen y 60 after the step, next height 20
    // gives 60 + 2 + 20 = 82 < 100, so 0 and the caller draws at y 60.
    return int64_t{m.penY} + 2 + HeightOf(i + 1) >= layerHeight ? Overflow() : 0;
}

// Japanese line breaking before the character of codeIndex: wraps the pen, or draws the
// character (and a following "？") at once where it must stay on the line. Non-zero when the
// character was drawn or dropped here.
int ApplyLineBreakRules() {
    MessageState& m = *g_messageState;
    const LayerObject* layer = TargetObject();
    const int64_t W = layer->width, H = layer->height;
    const int64_t x = m.penX, y = m.penY;
    const int i = m.codeIndex;
    const int64_t w = m.charWidths[i];
    const bool doubleByte = m.codes[i] == CODE_DOUBLE;
    const char* pair = m.textBytes + m.byteIndex;
    // A pen already too low drops the character whatever its x.
    if (y + 2 + HeightOf(i + 1) >= H) return Overflow();
    // The character itself does not fit: with W 200 and w 20, x 180 gives 180 + 2 + 20 = 202 >=
    // 200.
    if (x + 2 + w >= W) return Wrap(H);
    // Room for this character but not one more, e.g. x 160: 182 < 200 but 202 >= 200; only a
    // no-start character may take that last place, anything else moves down.
    if (x + 2 + 2 * w >= W) {
        if (!doubleByte || !IsNoStartChar(pair)) return Wrap(H);
        m.byteIndex += DrawMessageChar(i, m.byteIndex);
        return 1;
    }
    if (x + 2 + 4 * w >= W && doubleByte) {
        // byteIndex + 4 <= byteCount ensures both bytes of the second pair are queued before they
        // are read.
        if (SamePair(pair, EXCLAMATION) && i + 1 < m.codeCount && m.codes[i + 1] == CODE_DOUBLE &&
            m.byteIndex + 4 <= m.byteCount && SamePair(pair + 2, QUESTION)) {
            // Both drawn with the attributes of the first.
            m.byteIndex += DrawMessageChar(i, m.byteIndex);
            // Reads the second pair at the byteIndex the first draw moved on.
            m.byteIndex += DrawMessageChar(i, m.byteIndex);
            // Steps over the second code; TypeMessageChars adds one more for the first.
            m.codeIndex += 1;
            return 1;
        }
        for (const char* opening : NO_END_CHARS) {
            // An opening this near the end of the line goes to the next line instead.
            if (SamePair(pair, opening)) return Wrap(H);
        }
    }
    return 0;
}

// Whether the typing must wait before the character of codeIndex; moves the clock on when not.
bool CharDelayPending() {
    const MessageState& m = *g_messageState;
    // The first character of a queue and show-all typing never wait.
    if (g_showAllText || m.byteIndex == 0) return false;
    const uint32_t delay = static_cast<uint16_t>(m.charDelays[m.codeIndex]);
    // Unsigned subtraction still gives the elapsed time when NowMs wraps around.
    if (delay > NowMs() - g_lastCharTime) return true;
    // Adding the delay instead of setting the clock to now lets a long frame release several
    // characters: delay 50 with 120 ms elapsed types two and carries 20 ms over.
    g_lastCharTime += delay;
    return false;
}

bool KeyState(int32_t key, bool pressedNow) {
    // NO_KEY and any negative or larger code never count as down.
    if (!g_messageKeyStates || key < 0 || key >= NO_KEY) return false;
    return pressedNow ? g_messageKeyStates[key] == 1 : g_messageKeyStates[key] > 0;
}

bool AnyKey(const int32_t* keys, bool pressedNow) {
    return std::any_of(keys, keys + MESSAGE_KEYS, [&](int32_t k) { return KeyState(k, pressedNow); });
}

// A key press at a click stop consumes the 'C'.
void ConsumeClickStop() {
    MessageState& m = *g_messageState;
    // The next character's delay then counts from the press, not from before the stop.
    m.restartTimer = 1;
    m.waitingForClick = 0;
    m.codeIndex += 1;
}

// Only the size; colours, boldness and delay are set by AppendMessageText itself.
void StoreCodeAttributes(int i) {
    MessageState& m = *g_messageState;
    m.charWidths[i] = static_cast<int16_t>(m.charWidth);
    m.charHeights[i] = static_cast<int16_t>(m.lineHeight);
}

}  // namespace

bool IsNoStartChar(const char* pair) {
    return std::any_of(std::begin(NO_START_CHARS), std::end(NO_START_CHARS),
                       [&](const char* c) { return SamePair(pair, c); });
}

int InitMessageState() {
    // Frees any earlier state first, so a second call starts again from the defaults.
    ShutdownMessageState();
    // Zeroed by calloc, which takes a block this large from the system untouched: the queue's
    // pages cost nothing until text is queued.
    static_assert(std::is_trivial_v<MessageState>);
    g_messageState = static_cast<MessageState*>(std::calloc(1, sizeof(MessageState)));
    if (!g_messageState) return 1;
    MessageState& m = *g_messageState;
    m.endWithNewline = m.endWithPageClear = m.endWithClickStop = 1;
    m.messageMode = 1;
    m.charWidth = m.lineHeight = 20;
    m.topColour = 0xFFFFFF;
    m.bottomColour = NO_COLOUR;
    m.drawMode = 1;
    // An empty queue, as ClearMessageText leaves it (the block is zero already).
    m.restartTimer = 1;
    // NO_KEY fills the unused entries.
    const int32_t advance[MESSAGE_KEYS] = {1, 13, NO_KEY, NO_KEY};
    const int32_t skip[MESSAGE_KEYS] = {17, NO_KEY, NO_KEY, NO_KEY};
    std::copy(advance, advance + MESSAGE_KEYS, g_advanceKeys);
    std::copy(skip, skip + MESSAGE_KEYS, g_skipKeys);
    g_showAllText = 0;
    g_lastCharTime = 0;
    g_schedulerShell.updateMessageText = UpdateMessageText;
    // Lets the layers module unset the target, after which TypeMessageChars types nothing; the
    // guard covers calls after shutdown.
    g_layerServices.clearMessageTarget = [] {
        if (g_messageState) g_messageState->targetLayer = nullptr;
    };
    return 0;
}

void ShutdownMessageState() {
    // free of null does nothing, so shutdown before init is harmless.
    std::free(g_messageState);
    g_messageState = nullptr;
}

void ClearMessageText() {
    MessageState& m = *g_messageState;
    if (!m.clearPending) return;
    m.clearPending = 0;
    // Pen and waitingForClick are kept, so the next message continues where the pen stands.
    m.byteCount = m.codeCount = m.byteIndex = m.codeIndex = 0;
    m.restartTimer = 1;
    m.dropping = 0;
    std::memset(m.textBytes, 0, sizeof m.textBytes);
    std::memset(m.codes, 0, sizeof m.codes);
    std::memset(m.charWidths, 0, sizeof m.charWidths);
    std::memset(m.charHeights, 0, sizeof m.charHeights);
    std::memset(m.charDelays, 0, sizeof m.charDelays);
    std::memset(m.charTopColours, 0, sizeof m.charTopColours);
    std::memset(m.charBottomColours, 0, sizeof m.charBottomColours);
    std::memset(m.charBold, 0, sizeof m.charBold);
}

void UpdateMessageText(ScriptThread* thread) {
    // Only a thread waiting after a message end is handled.
    if (!thread->messageBusy || !g_messageState) return;
    MessageState& m = *g_messageState;
    if (m.messageMode == 1) {
        // A held skip key passes a click stop, or else types the rest without delays.
        if (AnyKey(g_skipKeys, false)) {
            if (m.waitingForClick) {
                ConsumeClickStop();
            } else {
                g_showAllText = 1;
            }
        }
        TypeMessageChars();
        // Checked again after typing so a stop reached in this step can be passed at once; advance
        // keys count only in the frame they are pressed, skip keys while held.
        if (m.codeCount > 0 && (AnyKey(g_advanceKeys, true) || AnyKey(g_skipKeys, false))) {
            if (m.waitingForClick) {
                ConsumeClickStop();
            } else if (m.codeIndex < m.codeCount) {
                g_showAllText = 1;
            }
        }
        // Codes remain: the thread stays busy.
        if (m.codeIndex < m.codeCount) return;
        // codeIndex of at least 1 means something was queued and typed.
        if (m.codeIndex >= 1) m.clearPending = 1;
    }
    // Other modes come here at once: the thread is released, and the queue is emptied only if
    // clearPending was already set.
    ClearMessageText();
    thread->messageBusy = 0;
}

void TypeMessageChars() {
    MessageState& m = *g_messageState;
    if (!m.targetLayer) return;
    bool dirty = false;
    for (;;) {
        // Once anything is drawn, every later pass invalidates the layer, so each drawing is
        // invalidated before any return below.
        if (dirty) InvalidateToRoot(m.targetLayer);
        if (m.codeIndex >= m.codeCount) {
            g_showAllText = 0;
            return;
        }
        // The clock starts when the first code of a fresh queue, or the first after a click stop,
        // is reached.
        if (m.restartTimer) {
            m.restartTimer = 0;
            g_lastCharTime = NowMs();
        }
        const char code = m.codes[m.codeIndex];
        switch (code) {
        case CODE_SINGLE:
        case CODE_DOUBLE: {
            const int size = code == CODE_DOUBLE ? 2 : 1;
            // Codes that a script rewrote past the queued text have no character to draw.
            if (m.byteIndex + size > m.byteCount) {
                m.codeIndex += 1;
                break;
            }
            // Tested before dropping, so dropped characters still take their delays.
            if (CharDelayPending()) return;
            if (m.dropping) {
                m.byteIndex += size;
                m.codeIndex += 1;
                break;
            }
            // Non-zero: ApplyLineBreakRules already drew or dropped the character and moved
            // byteIndex.
            if (ApplyLineBreakRules() == 0) m.byteIndex += DrawMessageChar(m.codeIndex, m.byteIndex);
            m.codeIndex += 1;
            dirty = true;
            break;
        }
        case CODE_CLICK:
            // codeIndex stays on the 'C' until ConsumeClickStop steps past it; show-all ends here
            // so typing resumes with delays.
            m.waitingForClick = 1;
            g_showAllText = 0;
            return;
        case CODE_END:
            // Lets the next message draw again after an overflow.
            m.dropping = 0;
            m.codeIndex += 1;
            break;
        case 'P':
        case 'p':
            if (LayerObject* layer = TargetObject(); layer && layer->pixels) {
                // Four zero bytes per pixel: transparent black.
                std::memset(layer->pixels, 0, static_cast<size_t>(layer->width) * layer->height * 4);
            }
            m.penX = m.penY = 0;
            m.codeIndex += 1;
            dirty = true;
            break;
        case 'R':
        case 'r':
            m.penX = 0;
            // Uses the height stored with this code, which is 0 when it was appended without a
            // cell size.
            m.penY += m.charHeights[m.codeIndex];
            m.codeIndex += 1;
            break;
        default:
            ReportError(ERR_BAD_MESSAGE_CODE, 1);
            return;
        }
    }
}

bool AppendMessageCode(char code, bool withCellSize) {
    MessageState& m = *g_messageState;
    // At codeCount 8190 the code still goes in and its terminator takes the buffer's last entry,
    // 8191.
    if (m.codeCount >= MESSAGE_CODE_LIMIT) {
        ReportErrorAt(ERR_MESSAGE_QUEUE_FULL, 1);
        return false;
    }
    if (withCellSize) StoreCodeAttributes(m.codeCount);
    m.codes[m.codeCount++] = code;
    m.codes[m.codeCount] = '\0';
    return true;
}

int AppendMessageText(const char* text, int32_t length, bool printableOnly) {
    MessageState& m = *g_messageState;
    int32_t characters = 0;
    // A first pass counts characters so both limits are checked before anything is written: a
    // queue that is too full gets none of the text.
    for (int32_t at = 0; at < length; at += static_cast<int32_t>(SjisCharSize(text, at, length))) ++characters;
    if (m.byteCount + length > MESSAGE_TEXT_LIMIT || m.codeCount + characters > MESSAGE_CODE_LIMIT) {
        ReportErrorAt(ERR_MESSAGE_QUEUE_FULL, 1);
        return -1;
    }
    for (int32_t at = 0; at < length;) {
        const int size = static_cast<int>(SjisCharSize(text, at, length));
        const int i = m.codeCount++;
        m.codes[i] = size == 2 ? CODE_DOUBLE : CODE_SINGLE;
        StoreCodeAttributes(i);
        m.charTopColours[i] = m.topColour;
        m.charBottomColours[i] = m.bottomColour;
        m.charBold[i] = m.bold;
        // Halved for single-byte characters by integer division: 51 gives 25.
        m.charDelays[i] = static_cast<int16_t>(size == 2 ? m.charDelayMs : m.charDelayMs / 2);
        char c = text[at];
        // Only single-byte characters are replaced; the bytes of a double-byte pair are copied
        // unchanged.
        if (size == 1 && printableOnly && (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E)) c = ' ';
        m.textBytes[m.byteCount++] = c;
        if (size == 2) m.textBytes[m.byteCount++] = text[at + 1];
        at += size;
    }
    m.textBytes[m.byteCount] = '\0';
    m.codes[m.codeCount] = '\0';
    return 0;
}

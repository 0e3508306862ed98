// The message state: the one queue of message text and codes, and the typing of it into the
// message layer character by character (Japanese line breaking, delays, click stops and skip
// keys). Script threads queue text with the message commands and wait after the message end
// while the scheduler's message step types it.
#pragma once

#include <cstdint>

struct ScriptThread;
struct TreeNode;

constexpr int MESSAGE_BUFFER_SIZE = 8192;
// Codes and text bytes a message may hold: one entry of each buffer stays for the terminator.
constexpr int MESSAGE_CODE_LIMIT = MESSAGE_BUFFER_SIZE - 1;
constexpr int MESSAGE_TEXT_LIMIT = 8190;
constexpr int MESSAGE_KEYS = 4;
constexpr int NO_KEY = 1023;
constexpr int MAX_CHAR_DELAY = 32767;

// Message codes: one per character or control, in `codes`.
enum : char {
    CODE_SINGLE = '1',   // a single-byte character (one byte of textBytes)
    CODE_DOUBLE = '2',   // a double-byte Shift-JIS character (two bytes)
    CODE_CLICK = 'C',    // stop until the player advances
    CODE_END = 'E',      // end of the message
    CODE_PAGE = 'P',     // clear the target layer, pen to (0, 0); also 'p'
    CODE_NEWLINE = 'R',  // pen x = 0, pen y += the code's height; also 'r'
};

struct MessageState {
    TreeNode* targetLayer;  // null: none
    int32_t charDelayMs;    // per double-byte character; single-byte characters get half
    int32_t endWithNewline, endWithPageClear, endWithClickStop;  // what the message end appends
    int32_t penX, penY;
    uint8_t messageMode;  // 1: messages are typed; any other value discards them
    int32_t charWidth, lineHeight;
    uint32_t topColour, bottomColour;  // 0xRRGGBB; bottom NO_COLOUR: the top colour
    uint8_t bold, blendOver, drawMode;
    uint8_t waitingForClick;  // typing stands at a 'C'
    uint8_t clearPending;     // the next ClearMessageText empties the queue
    uint8_t restartTimer;     // the typing clock restarts at the next step
    uint8_t dropping;         // the target could not hold the next line: the message's characters are dropped
    char textBytes[MESSAGE_BUFFER_SIZE];
    char codes[MESSAGE_BUFFER_SIZE];
    int16_t charWidths[MESSAGE_BUFFER_SIZE];
    int16_t charHeights[MESSAGE_BUFFER_SIZE];
    int16_t charDelays[MESSAGE_BUFFER_SIZE];
    uint32_t charTopColours[MESSAGE_BUFFER_SIZE];
    uint32_t charBottomColours[MESSAGE_BUFFER_SIZE];
    uint8_t charBold[MESSAGE_BUFFER_SIZE];
    int32_t byteCount, codeCount;
    int32_t byteIndex, codeIndex;  // next byte and code to type
};

// Null until the start-up allocates the state.
extern MessageState* g_messageState;
extern int32_t g_advanceKeys[MESSAGE_KEYS];  // key codes; NO_KEY names none
extern int32_t g_skipKeys[MESSAGE_KEYS];
extern uint8_t g_showAllText;    // type without delays until the next stop
extern uint32_t g_lastCharTime;  // base of the typing clock
// The key-state table of the input (KEY_CODE_COUNT entries: 1 pressed in this frame, above 0
// held), filled in by the shell; null: no key is ever down.
extern const int64_t* g_messageKeyStates;

// Allocates the state with its defaults and empties the queue; 1 when memory runs out, else 0.
int InitMessageState();
void ShutdownMessageState();
// When clearPending is set: clears it, empties the queue and restarts the typing clock.
void ClearMessageText();
// The scheduler's message step, once a frame for every thread before it runs: while the thread
// waits after a message end, types the message and lets the thread go on once it is done.
void UpdateMessageText(ScriptThread* thread);
// Types queued characters until a delay, a click stop or the end of the queue.
void TypeMessageChars();
// The characters that may take the last place of a line.
bool IsNoStartChar(const char* pair);

// Appends a control code, with the current cell width and line height as its size when
// `withCellSize`; false after reporting a full queue.
bool AppendMessageCode(char code, bool withCellSize);
// Appends text, one code per character with the current attributes; single-byte characters
// outside 0x20..0x7E become spaces when `printableOnly`. -1 after reporting a full queue.
int AppendMessageText(const char* text, int32_t length, bool printableOnly);

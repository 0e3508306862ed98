// The message state: the one queue of message text and codes.
#pragma once

constexpr int MESSAGE_BUFFER_SIZE = 8192;

struct MessageState {
    char* textBytes;  // MESSAGE_BUFFER_SIZE bytes of queued Shift-JIS text
    char* codes;      // MESSAGE_BUFFER_SIZE message codes
};

// Null until the start-up allocates the state.
extern MessageState* g_messageState;

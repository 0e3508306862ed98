/*
 * Global message state pointer, null until code elsewhere assigns it.
 */
#include "graphics/message_text.h"

MessageState* g_messageState = nullptr;

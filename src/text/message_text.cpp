#include "text/message_text.h"

MessageState* g_messageState = nullptr;

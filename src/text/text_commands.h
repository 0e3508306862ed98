// The script commands of message text and text styles: #21 and #22 set and read the text-style
// slots, #80 and #81 the message window, #91 and #86 queue text, #64 ends a message.
#pragma once

#include "script/commands.h"

extern const FolderCommands g_textCommands;

int CmdTextStyleSet();
int CmdTextStyleQuery();
int CmdMessageEnd();
int CmdMessageWindowSet();
int CmdMessageWindowQuery();
int CmdMessageAppendValue();
int CmdMessageAppendText();

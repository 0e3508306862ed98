// The script thread commands (#77 start or change a thread, #78 end one, #79 read a thread's
// properties) and the thread state string, which carries a thread's control state in a string
// variable.
#pragma once

#include <cstdint>
#include <string>

struct ScriptThread;

// Set by #77 when it asks the frame step to run another script pass in this frame.
extern uint8_t g_runScriptsAgain;

// Writes the state string of a thread into out; its length, or -1 for a null argument.
int EncodeThreadState(std::string* out, const ScriptThread* thread);
// Restores a thread's control state from a state string and attaches the thread to the state's
// script. The thread changes only when the whole text is sound. Returns the number of bytes read;
// 0 after a report with the end flag (a malformed text, depths above 63, a script number or pc
// outside its script, an unknown script name or one whose file is missing); -1 for a null
// argument.
int DecodeThreadState(const char* text, ScriptThread* thread);

int CmdThreadStart();
int CmdThreadEnd();
int CmdThreadStatus();

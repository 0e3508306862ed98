// The thread state string: a script thread's IF, call and LOOP stacks, its message mark, program
// counter and script, as a text that a string variable can hold and the thread-start command can
// restore. Layout: the 8 bytes 01..08, then the fields, every byte as two letters ("a" plus the
// high four bits, "a" plus the low four bits) and numbers most significant byte first, then the
// script's source name length (as letters) and the name's bytes as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ScriptThread;

// Appends the state string of `thread`, whose script has the source name `scriptName`.
void WriteThreadState(std::string* out, const ScriptThread& thread, std::string_view scriptName);

// Reads a state string into `thread` (only the fields the string carries; the call levels' script
// numbers keep their low 16 bits and the loop counters come back sign-extended). Refuses a text
// without the magic, shorter than its fields, with a byte other than "a".."p" where letters
// belong, or with a depth above 63 (the saved depths of the levels included); `thread` may then be partly written. On success sets
// *scriptName to the name in the text, *returnScripts to the call levels' script numbers as
// written (32 bits each, for range checks), and returns the number of bytes read; -1 otherwise.
int ReadThreadState(std::string_view text, ScriptThread* thread, std::string_view* scriptName,
                    uint32_t returnScripts[64]);

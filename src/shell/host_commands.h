// Script commands that reach the host, and the table of every command the shell folder handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "script/commands.h"

// #12: ends the program; a present id 0 sets the restart request from its low 8 bits.
int CmdEnd();

// #5 puts text on the clipboard; #6 reads it, bytes below 32 dropped, into a string element.
int CmdClipboardSetText();
int CmdClipboardGetText();
// #7 reads a text or CSV file into the elements 0, 1, 2, ... of a string variable; #8 stores the
// number of elements #7 would produce.
int CmdReadTextFile();
int CmdCountTextFields();
// #10 shows a message box, or with id 16 the text-input dialog.
int CmdMessageBox();

// #15 copies, deletes, makes and removes files and folders, opens or runs files, saves a layer
// as an image and caches files in the in-memory groups; #16 asks about a file or folder; #61
// reads a registry value, which fails on this system.
int CmdFileOperation();
int CmdFileQuery();
int CmdRegistryRead();

// The fields of a text or CSV file, in order, as #7 stores them: per line, when the line holds a
// comma outside quotes, its fields (the last one is the text after the last such comma); then,
// when the line held a byte other than blanks, quotes and commas, the one-byte text "\r".
// Leading blanks of a field are dropped; quotes stay in the field text. A double quote's span
// ends at a line end, an apostrophe's does not. Text after the last line end or after the last
// comma of the last line is not a field; a lone lead byte at the very end ends the scan.
void ScanTextFields(const uint8_t* data, size_t size, const std::function<void(std::string_view field)>& onField);

// Caches the file a script names as an image (kind 0) or sound (kind 1) in in-memory group
// 0..3, as the newest entry (a full group drops its oldest). 0 cached or not found, -1 after a
// failed load.
int CacheFileInMemory(int group, const char* name, int kind);

// A file or folder name argument as the host commands use it: ASCII letters lower-cased, "/"
// turned into "\" outside double-byte characters. An absent argument is "".
std::string PreparedNameArg(int id);

// The commands of the shell folder.
extern const FolderCommands g_shellCommands;

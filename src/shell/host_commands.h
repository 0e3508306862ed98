// Script commands that reach the host, and the table of every command the shell folder handles.
#pragma once

#include "script/commands.h"

// #12: ends the program; a present id 0 sets the restart request from its low 8 bits.
int CmdEnd();

// The commands of the shell folder.
extern const FolderCommands g_shellCommands;

// The script commands of sound: #72 creates a sound object or folder in the sound tree and posts
// its requests to the sound thread, #73 deletes sound objects, #74 reads one property of a sound
// object into a variable. They run on the script thread, reach the sound thread only through the
// request ring, and wait (outside the lock) for the requests whose outcome the script relies on.
#pragma once

#include "script/commands.h"

extern const FolderCommands g_soundCommands;

int CmdSound();
int CmdSoundDelete();
int CmdSoundStatus();

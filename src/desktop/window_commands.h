// The window commands: #88 changes or creates a window, #89 hides an extra window, #90 reads a
// window's properties into a variable element.
#pragma once

#include <cstddef>

#include "script/commands.h"

struct LayerObject;

int CmdWindow();
int CmdWindowHide();
int CmdWindowInfo();

// Copies a title into a window's title buffer (size bytes with the NUL): an empty text becomes a
// single space, a longer one is cut to size - 1 bytes without splitting a double-byte character.
void CopyWindowTitle(char* out, size_t size, const char* title);

// Marks a layer's whole picture for composing again (null does nothing).
void MarkWhollyRedrawn(LayerObject* layer);

// On the frame thread: follows the window manager's own full screen of window 0
// (g_windowManagerFullScreen) with the switch #88 makes, and gives the window manager back the
// engine's state where that switch refuses or fails.
void ServeWindowManagerFullScreen();

// The commands of the desktop folder (with #55, desktop/cursor.h, and #82, desktop/tray.h).
extern const FolderCommands g_desktopCommands;

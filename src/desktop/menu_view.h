// The menu view: the engine draws its menus itself (the platform has none). The menu bar lies on
// the menu strip, a borderless window just above window 0 (in full screen along the screen's top
// edge, shown while the mouse is there); popups and dropdowns are borderless windows of their
// own. Text is drawn with the engine's glyphs in font slot 0's face.
//
// The window procedures only hand the view what the user does (MenuTakesMessage): key presses
// while a menu is entered, F10 or Alt alone to enter the bar, and the mouse on the strip and the
// popups. Everything else runs in the frame step (RunMenuView), on the thread that runs the
// frames, where the state, the glyph drawing and the menu windows live. A chosen entry is posted
// to window 0 as WM_COMMAND with its identifier; a popup of set 1 or 2 that closes without a
// choice posts identifier 0. Scripts keep running while a menu is open.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct MenuSet;

constexpr int MENU_ROW_HEIGHT = 20;
constexpr int MENU_SEPARATOR_HEIGHT = 7;

// Takes a copy of the built menu bar (null: no bar) and draws it; any open dropdown closes.
void SetMenuBarShown(const MenuSet* set);
// Whether a menu bar is attached (read by the frame's strip step on any thread).
bool MenuBarShown();
// Opens the popup of a built set (1 or 2) at a screen point; a set without a menu posts
// WM_COMMAND 0 at once. A popup still open closes first as dismissed.
void ShowPopupMenu(int set, int x, int y);
// The frame step: takes the user's input, opens and closes the menu windows and draws them.
void RunMenuView();
// Called by window procedures first: true when the message went to the menus.
bool MenuTakesMessage(const WindowMessage& message);
// Whether the user is in a menu (the bar entered or a popup open).
bool MenuViewActive();
// Puts the menu strip where the bar belongs (above window 0, or at the top of the screen in full
// screen) and draws the bar again for its width.
void PlaceMenuStrip();
// Shows or hides the strip (placed and drawn when it is shown); only a change reaches the platform.
void ShowMenuStrip(bool show);
// Asks the next frame step to place the strip again (window 0 moved or changed its size).
void RequestMenuStripPlacement();
// The platform window of the open menu at depth `level` (0 the outermost popup or dropdown), or 0.
int OpenMenuWindow(int level);
// Closes every menu window and forgets the bar and the queued input (shutdown).
void CloseMenuView();

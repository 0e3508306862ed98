// The menu view: the engine draws its menus itself (the platform has none). The menu bar lies in
// window 0's own window, in the rows the platform keeps above the client area (SetPlatformMenuBar);
// in full screen it is drawn over the top rows of the screen while the mouse is there (the
// strip), and what lay under it is presented again when it hides. Popups and dropdowns are menu
// windows of their own (WINDOW_POPUP_MENU) that never take the keyboard focus, so window 0 stays
// the active window and its keys reach the menus. Text is drawn with the engine's glyphs in font
// slot 0's face.
//
// The window procedures only hand the view what the user does (MenuTakesMessage): key presses
// while a menu is entered, Alt with a bar entry's access key, and the mouse on the bar and the
// menus (and anywhere while a menu is open). F10 and Alt alone do nothing. Everything else runs in
// the frame step (RunMenuView), on the thread that runs the frames, where the state, the glyph
// drawing and the menu windows live. A chosen entry is posted to window 0 as WM_COMMAND with its
// identifier; a popup of set 1 or 2 that closes without a choice posts identifier 0.
//
// A popup is modal: the frame step that opens it stays in RunMenuView, taking the user's input and
// drawing, until the popup closes, so no script runs meanwhile. A dropdown of the bar is modal the
// same way when the frames run on the window thread; with frames on the engine thread the game
// runs on while it is open. A modal loop also ends when the game is asked to quit, and waits on
// the real clock (a fake one stands still). A popup that no one can answer (headless without a
// player, PlatformUserPresent) is not shown: it posts identifier 0 at once, as Esc would, and
// says so in info.txt.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct MenuSet;

constexpr int MENU_ROW_HEIGHT = 20;
constexpr int MENU_SEPARATOR_HEIGHT = 7;
constexpr int MENU_SCROLL_ARROW_HEIGHT = 12;  // the arrow areas at the ends of a menu that scrolls

// Takes a copy of the built menu bar (null: no bar) with its layout; every open menu closes.
void SetMenuBarShown(const MenuSet* set);
// Whether a menu bar is attached (read by the frame's strip step on any thread).
bool MenuBarShown();
// Opens the popup of a built set (1 or 2) at a screen point; a set without a menu posts
// WM_COMMAND 0 at once. A popup still open closes first as dismissed.
void ShowPopupMenu(int set, int x, int y);
// The frame step: takes the user's input, opens and closes the menu windows and draws them; stays
// while a modal menu is open (see above).
void RunMenuView();
// Called by window procedures first: true when the message went to the menus.
bool MenuTakesMessage(const WindowMessage& message);
// Whether the user is in a menu (the bar entered or a menu open).
bool MenuViewActive();
// Asks the frame step to close every menu as dismissed, as losing the focus does (a box opens
// over the game while a popup holds the frames on the engine thread).
void DismissMenus();
// Shows or hides the bar (drawn when it is shown; in full screen, hiding it paints its rows black
// before the frame is presented again). Only a change does anything.
void ShowMenuStrip(bool show);
// Asks the next frame step to draw the bar again (window 0 moved or changed its size).
void RequestMenuStripPlacement();
// The platform window of the open menu at depth `level` (0 the outermost popup or dropdown), or 0,
// and the first entry it shows (a menu taller than the screen scrolls), -1 for none: as of the
// view's last step, readable on any thread.
int OpenMenuWindow(int level);
int OpenMenuFirstShown(int level);
// Closes every menu window and forgets the bar and the queued input (shutdown).
void CloseMenuView();

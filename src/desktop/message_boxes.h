// The boxes the engine draws itself (platform.h's g_drawnBoxes): message boxes and the error
// dialog in framed windows of their own, a dialog of window 0 centred over it, with the engine's
// glyphs as the menus draw them, Japanese button labels and an icon of the box's kind.
//
// A box lies within the work area: a text taller than it allows shows in a framed area that
// scrolls (the wheel, Page Up and Page Down), as the error dialog's does.
//
// A box is modal: it runs its own loop on the window thread (a caller on another thread hands
// it there and waits), which keeps dispatching the other windows' messages but drops their
// input and their close command, so the game waits while sound plays on. Enter presses the
// focused button (the default one at first), Esc the Cancel or lone OK button, the arrows and
// Tab move the focus, a button's access key presses it, and so does a click. Only keys pressed
// after the box was asked for count: a key down then, and its repeats, do nothing until it is
// let go. While a box is
// open it holds g_frameLock: frames that run on another thread wait, and the glyphs are used by
// one thread at a time; a popup on the engine thread that holds the frames is closed as dismissed
// so that the box can open. A box gives up (answer 0) when an end signal comes or the quit request
// rises while it is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Fills g_drawnBoxes; the shutdown empties it.
void InitDrawnBoxes();
void ShutdownDrawnBoxes();

// The parts of a box, for its layout and drawing.
enum class BoxIcon { NONE, INFORMATION, QUESTION, WARNING, ERROR };
struct BoxButton {
    std::string label;  // Shift-JIS, "&" before the access key
    int answer;
    bool enabled;
};
struct BoxContent {
    std::string caption;  // Shift-JIS
    std::string text;     // Shift-JIS, lines broken by LF (CR is dropped)
    BoxIcon icon = BoxIcon::NONE;
    std::vector<BoxButton> buttons;
    int focused = 0;        // the button that has the focus at first (the default one)
    int escapeAnswer = 0;   // the answer of Esc and the close button; 0: they do nothing
    bool textArea = false;  // the error dialog: the text in a framed, scrolling area
};
// The width of a box's text (Shift-JIS, "&" shown as it stands), and the text broken at LF and
// wrapped to `width` pixels: between any two characters, except that a word of single-byte
// characters after a space moves to the next line whole (one wider than the line is broken), and
// spaces past a line's end are left out.
int BoxTextWidth(const std::string& text);
std::vector<std::string> WrapBoxText(const std::string& text, int width);
// The box of a message box type, and the error dialog of a view.
BoxContent MessageBoxContent(const char* caption, const char* text, uint32_t type);
BoxContent ErrorDialogContent(const ErrorDialogView& view);

// Shared by the menu view's state and input (menu_view.cpp) and its layout and drawing
// (menu_drawing.cpp), on the thread that runs the frames; not part of the interface.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "desktop/drawn_ui.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "platform/window.h"

namespace menu_view {

constexpr int TEXT_CELL = MENU_TEXT_CELL;
constexpr int BAR_PADDING = 8;       // beside each text of the bar
constexpr int CHECK_COLUMN = 20;     // left of a popup's texts: the check mark
constexpr int ARROW_COLUMN = 20;     // right of them: the submenu arrow
constexpr int MIN_POPUP_WIDTH = 80;
constexpr uint32_t FACE_COLOUR = 0xF0F0F0;
constexpr uint32_t FRAME_COLOUR = 0x808080;
constexpr uint32_t TEXT_COLOUR = 0x000000;
constexpr uint32_t GREY_TEXT_COLOUR = 0xA0A0A0;
constexpr uint32_t HIGHLIGHT_COLOUR = 0x3060C0;
constexpr uint32_t HIGHLIGHT_TEXT_COLOUR = 0xFFFFFF;
constexpr uint32_t SEPARATOR_COLOUR = 0xC0C0C0;

// An open popup or dropdown: a menu of the open set shown in a window of its own. Entries are laid
// out one below the other; a menu taller than the work area shows the entries from `first` between
// two arrow areas.
struct OpenMenu {
    int handle;
    int window = 0;
    PlatformRect rect{};       // on the screen
    std::vector<int> rowTop;   // per entry and one past the last, from the first entry's top
    bool scrolls = false;
    int first = 0;
    int highlighted = -1;
};

// The frame thread's state. The bar's copy and its item rectangles are set together, so the
// layout in use always belongs to the entries in use.
struct ViewState {
    MenuSet bar;               // copy of set 0 while a bar is attached
    bool hasBar = false;
    std::vector<PlatformRect> barItems;  // relative to the bar's top-left corner
    bool barEntered = false;
    int barHighlighted = -1;
    int barPressed = -1;       // the bar item the left button went down on
    MenuSet popup;             // copy of the set whose popup is open
    int popupSet = 0;          // 1 or 2 while a popup is open, 0 for the bar's dropdowns
    std::vector<OpenMenu> open;
    bool barDirty = false;
    std::unordered_map<uint16_t, int> advances;  // measured glyph advances by character
};

// The frame thread's state, made at its first use.
ViewState& View();

const BuiltMenu* MenuOf(const MenuSet& set, int handle);

// ---- Layout and drawing (menu_drawing.cpp) ----

int Rows(const OpenMenu& m);

// The rows of the window the entries use (between the arrow areas of a menu that scrolls).
int AreaTop(const OpenMenu& m);
int AreaBottom(const OpenMenu& m);

// Entry i's rectangle in the menu's window (it may lie outside the area when scrolled away).
PlatformRect RowRect(const OpenMenu& m, int i);

bool RowWhollyShown(const OpenMenu& m, int i);

// The largest first entry: the one from which the remaining entries fill the area.
int LastFirst(const OpenMenu& m);

void ScrollTo(OpenMenu& m, int first);

// Scrolls so that entry i is wholly shown.
void ScrollToShow(OpenMenu& m, int i);

// Sizes the menu for its entries: as wide as its widest text (within the work area), as tall as
// its entries, or the work area's height with scroll arrows when they do not fit.
void LayOutPopup(OpenMenu& menu, const BuiltMenu& built, int screenWidth, int screenHeight);

// Draws the menu's window: only the entries it shows, so the picture is the window's size however
// many entries the menu has.
void DrawPopup(const OpenMenu& menu, const BuiltMenu& built);

// Draws the bar: in window 0's rows above its client area, or in full screen over its top rows.
void DrawBar();

}  // namespace menu_view

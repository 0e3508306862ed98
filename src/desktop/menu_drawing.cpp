// The menu view's layout and drawing: the rows of an open menu and its scrolling, a popup's size
// for its entries, and the pictures of the popups and of the bar.
#include <algorithm>
#include <array>

#include "core/engine.h"
#include "desktop/menu_view_internal.h"
#include "desktop/window.h"

namespace menu_view {
namespace {

// A check mark in the check column of a row whose top is y.
void DrawCheck(Picture& picture, int y, uint32_t colour) {
    const int cx = 6, cy = y + MENU_ROW_HEIGHT / 2;
    for (int i = 0; i < 3; ++i) {
        picture.Set(cx + i, cy + i - 1, colour);
        picture.Set(cx + i, cy + i, colour);
    }
    for (int i = 0; i < 6; ++i) {
        picture.Set(cx + 3 + i, cy + 1 - i, colour);
        picture.Set(cx + 3 + i, cy - i, colour);
    }
}

// A small triangle pointing right: the row has a submenu.
void DrawArrow(Picture& picture, int right, int y, uint32_t colour) {
    const int x = right - ARROW_COLUMN / 2 - 2, cy = y + MENU_ROW_HEIGHT / 2;
    for (int i = 0; i < 4; ++i) {
        for (int j = -3 + i; j <= 3 - i; ++j) picture.Set(x + i, cy + j, colour);
    }
}

// A small triangle pointing up or down, centred in an arrow area whose top is y; greyed when the
// menu cannot scroll that way.
void DrawScrollArrow(Picture& picture, int y, bool up, bool enabled) {
    const int cx = picture.width / 2, cy = y + MENU_SCROLL_ARROW_HEIGHT / 2;
    const uint32_t colour = enabled ? TEXT_COLOUR : GREY_TEXT_COLOUR;
    for (int i = 0; i < 4; ++i) {
        for (int j = -i; j <= i; ++j) picture.Set(cx + j, up ? cy - 2 + i : cy + 1 - i, colour);
    }
}

}  // namespace

// ---- Open menus ----

int Rows(const OpenMenu& m) { return static_cast<int>(m.rowTop.size()) - 1; }

// The rows of the window the entries use (between the arrow areas of a menu that scrolls).
int AreaTop(const OpenMenu& m) { return 1 + (m.scrolls ? MENU_SCROLL_ARROW_HEIGHT : 0); }
int AreaBottom(const OpenMenu& m) {
    return (m.rect.bottom - m.rect.top) - 1 - (m.scrolls ? MENU_SCROLL_ARROW_HEIGHT : 0);
}

// Entry i's rectangle in the menu's window (it may lie outside the area when scrolled away).
PlatformRect RowRect(const OpenMenu& m, int i) {
    const int top = AreaTop(m) + m.rowTop[i] - m.rowTop[m.first];
    return {1, top, m.rect.right - m.rect.left - 1, top + m.rowTop[i + 1] - m.rowTop[i]};
}

bool RowWhollyShown(const OpenMenu& m, int i) {
    const PlatformRect r = RowRect(m, i);
    return i >= m.first && r.bottom <= AreaBottom(m);
}

// The largest first entry: the one from which the remaining entries fill the area.
int LastFirst(const OpenMenu& m) {
    const int n = Rows(m), area = AreaBottom(m) - AreaTop(m);
    int first = n;
    while (first > 0 && m.rowTop[n] - m.rowTop[first - 1] <= area) --first;
    return std::min(first, std::max(n - 1, 0));
}

void ScrollTo(OpenMenu& m, int first) { m.first = std::clamp(first, 0, LastFirst(m)); }

// Scrolls so that entry i is wholly shown.
void ScrollToShow(OpenMenu& m, int i) {
    if (i < 0 || !m.scrolls) return;
    if (i < m.first) {
        m.first = i;
        return;
    }
    while (m.first < i && !RowWhollyShown(m, i)) ++m.first;
}

// Sizes the menu for its entries: as wide as its widest text (within the work area), as tall as
// its entries, or the work area's height with scroll arrows when they do not fit.
void LayOutPopup(OpenMenu& menu, const BuiltMenu& built, int screenWidth, int screenHeight) {
    int width = MIN_POPUP_WIDTH, y = 0;
    menu.rowTop.clear();
    menu.rowTop.reserve(built.entries.size() + 1);
    for (const MenuEntry& e : built.entries) {
        menu.rowTop.push_back(y);
        y += e.separator ? MENU_SEPARATOR_HEIGHT : MENU_ROW_HEIGHT;
        if (!e.separator && width < screenWidth) {
            width = std::max(width, CHECK_COLUMN + DrawMenuText(e.text, 0, 0, 0, nullptr, &View().advances) + ARROW_COLUMN + 2);
        }
    }
    menu.rowTop.push_back(y);
    width = std::min(width, std::max(screenWidth, MIN_POPUP_WIDTH));
    int height = std::max(y + 2, 3);
    menu.scrolls = screenHeight > 0 && height > screenHeight;
    if (menu.scrolls) height = std::max(screenHeight, 2 * MENU_SCROLL_ARROW_HEIGHT + MENU_ROW_HEIGHT + 2);
    menu.rect.right = menu.rect.left + width;
    menu.rect.bottom = menu.rect.top + height;
    menu.first = 0;
}

// Draws the menu's window: only the entries it shows, so the picture is the window's size however
// many entries the menu has.
void DrawPopup(const OpenMenu& menu, const BuiltMenu& built) {
    if (!menu.window) return;
    Picture picture(menu.rect.right - menu.rect.left, menu.rect.bottom - menu.rect.top);
    picture.Fill({0, 0, picture.width, picture.height}, FRAME_COLOUR);
    picture.Fill({1, 1, picture.width - 1, picture.height - 1}, FACE_COLOUR);
    GlyphCanvas canvas = picture.Canvas();
    const int bottom = AreaBottom(menu);
    for (int i = menu.first; i < Rows(menu); ++i) {
        const PlatformRect row = RowRect(menu, i);
        if (row.top >= bottom) break;
        const MenuEntry& e = built.entries[i];
        if (e.separator) {
            const int line = row.top + MENU_SEPARATOR_HEIGHT / 2;
            picture.Fill({row.left + 2, line, row.right - 2, line + 1}, SEPARATOR_COLOUR);
            continue;
        }
        const bool lit = i == menu.highlighted;
        if (lit) picture.Fill({row.left, row.top, row.right, std::min(row.bottom, bottom)}, HIGHLIGHT_COLOUR);
        const uint32_t colour = e.greyed ? GREY_TEXT_COLOUR : lit ? HIGHLIGHT_TEXT_COLOUR : TEXT_COLOUR;
        DrawMenuText(e.text, CHECK_COLUMN, row.top + (MENU_ROW_HEIGHT - TEXT_CELL) / 2, colour, &canvas);
        if (e.checked) DrawCheck(picture, row.top, colour);
        if (e.submenu >= 0) DrawArrow(picture, row.right, row.top, colour);
    }
    if (menu.scrolls) {
        // The arrow areas cover whatever a partly shown row drew there.
        picture.Fill({1, 1, picture.width - 1, AreaTop(menu)}, FACE_COLOUR);
        picture.Fill({1, bottom, picture.width - 1, picture.height - 1}, FACE_COLOUR);
        DrawScrollArrow(picture, 1, true, menu.first > 0);
        DrawScrollArrow(picture, bottom, false, menu.first < LastFirst(menu));
    }
    picture.Present(menu.window);
}

void DrawBar() {
    ViewState& v = View();
    v.barDirty = false;
    WindowObject* main = g_windows[0];
    const int hwnd = main ? main->hwnd.load() : 0;
    int width = 0, height = 0;
    if (!hwnd || GetPlatformClientSize(hwnd, &width, &height) != 0 || width < 1 || g_menuHeight < 1) return;
    Picture picture(width, g_menuHeight);
    picture.Fill({0, 0, width, g_menuHeight}, FACE_COLOUR);
    picture.Fill({0, g_menuHeight - 1, width, g_menuHeight}, SEPARATOR_COLOUR);
    const BuiltMenu* bar = v.hasBar ? MenuOf(v.bar, 0) : nullptr;
    GlyphCanvas canvas = picture.Canvas();
    for (size_t i = 0; bar && i < bar->entries.size(); ++i) {
        const MenuEntry& e = bar->entries[i];
        const PlatformRect& item = v.barItems[i];
        const bool lit = static_cast<int>(i) == v.barHighlighted && (v.barEntered || !v.open.empty());
        if (lit) picture.Fill(item, HIGHLIGHT_COLOUR);
        const uint32_t colour = e.greyed ? GREY_TEXT_COLOUR : lit ? HIGHLIGHT_TEXT_COLOUR : TEXT_COLOUR;
        if (!e.separator) DrawMenuText(e.text, item.left + BAR_PADDING, (g_menuHeight - TEXT_CELL) / 2, colour, &canvas);
    }
    if (g_fullScreen) {
        // Over the top rows of the full-screen picture.
        picture.Present(hwnd);
    } else {
        PresentPlatformMenuBar(hwnd, picture.bgra.data(), width, g_menuHeight);
    }
}

}  // namespace menu_view

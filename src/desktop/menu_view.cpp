// The menu view's state on the thread that runs the frames and what the user does with it: the
// bar's layout, opening and closing the menus, their keys and mouse, the modal loop. Their layout
// and drawing are in menu_drawing.cpp; what the view is, in menu_view.h.
#include "desktop/menu_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "desktop/drawn_ui.h"
#include "desktop/menu_view_internal.h"
#include "desktop/menus.h"
#include "desktop/window.h"
#include "text/fonts.h"

namespace menu_view {

namespace {
ViewState* s_view = nullptr;
}  // namespace

ViewState& View() {
    if (!s_view) s_view = new ViewState();
    return *s_view;
}

const BuiltMenu* MenuOf(const MenuSet& set, int handle) {
    return handle >= 0 && handle < MENU_HANDLES && set.handles[handle] ? &*set.handles[handle] : nullptr;
}

}  // namespace menu_view

using namespace menu_view;

namespace {

constexpr int WHEEL_ROWS = 3;  // entries a notch of the wheel scrolls

// What the window procedures hand the frame step. Mouse inputs carry the screen point.
enum class InputKind { KEY, ACCESS_KEY, MOVE, DOWN, UP, WHEEL, CLOSE };
struct MenuInput {
    InputKind kind;
    uint8_t vk;
    int x, y;  // screen point of a mouse input; the wheel's delta in x
};

std::mutex s_inputMutex;
std::deque<MenuInput> s_input;
std::array<bool, 256> s_accessKeys{};  // the bar's access keys (virtual keys), under s_inputMutex
std::atomic<bool> s_active{false};
std::atomic<bool> s_barShown{false};
std::atomic<bool> s_redrawRequested{false};
std::atomic<int> s_stripVisible{-1};  // set by the frame thread: 1 shown, 0 hidden, -1 not yet set

// What the open menus show (window and first entry, outermost first), copied after every step for
// readers on other threads.
std::mutex s_shownMutex;
std::vector<std::pair<int, int>> s_shown;

void Queue(const MenuInput& input) {
    std::lock_guard<std::mutex> lock(s_inputMutex);
    s_input.push_back(input);
}

// The screen position of a client mouse message's point.
void MessagePoint(const WindowMessage& m, int* x, int* y) {
    int ox = 0, oy = 0;
    ScreenToClient(m.window, &ox, &oy);
    *x = static_cast<int16_t>(LowWord(m.lParam)) - ox;
    *y = static_cast<int16_t>(HighWord(m.lParam)) - oy;
}

// Whether Alt is held with a key: the message says so, or the keyboard state does (the state
// follows the messages as they are taken, so it holds an Alt press taken before this key even
// when both were queued together).
bool AltHeld(const WindowMessage& m) {
    if (m.message == WM_SYSKEYDOWN) return true;
    uint8_t keys[256];
    GetKeyboardSnapshot(keys);
    return (keys[VK_MENU] & 0x80) != 0;
}

bool Inside(const PlatformRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

const MenuSet& OpenSet() { return View().popupSet ? View().popup : View().bar; }

// The choice (0: none) to window 0's procedure: posted from the window thread, whose loop takes it
// before the next frame; sent from the engine thread, so the next frame sees it too.
void DeliverCommand(uint32_t id) {
    const int hwnd = g_windows[0] ? g_windows[0]->hwnd.load() : 0;
    if (!hwnd) return;
    if (IsWindowThread()) {
        PostWindowMessage(hwnd, WM_COMMAND, id, 0);
    } else {
        SendWindowMessage(hwnd, WM_COMMAND, id, 0);
    }
}

// ---- The bar ----

// Lays the bar's items out from its entries, left to right; called whenever the entries change.
void LayOutBar() {
    ViewState& v = View();
    v.barItems.clear();
    const BuiltMenu* bar = v.hasBar ? MenuOf(v.bar, 0) : nullptr;
    std::array<bool, 256> keys{};
    int x = 0;
    for (size_t i = 0; bar && i < bar->entries.size(); ++i) {
        const MenuEntry& e = bar->entries[i];
        const int textWidth = e.separator ? 0 : DrawMenuText(e.text, 0, 0, 0, nullptr, &View().advances);
        v.barItems.push_back({x, 0, x + textWidth + 2 * BAR_PADDING, g_menuHeight - 1});
        x = v.barItems.back().right;
        if (!e.separator && !e.greyed) keys[static_cast<uint8_t>(AccessKey(e.text))] = true;
    }
    keys[0] = false;
    std::lock_guard<std::mutex> lock(s_inputMutex);
    s_accessKeys = keys;
}

// The bar's rectangle on the screen: the rows above window 0's client area, or in full screen the
// strip over its top rows while it is shown. False when the bar is not there.
bool BarScreenRect(PlatformRect* r) {
    WindowObject* main = g_windows[0];
    const int hwnd = main ? main->hwnd.load() : 0;
    if (!View().hasBar || !hwnd) return false;
    int x = 0, y = 0, width = 0, height = 0;
    ScreenToClient(hwnd, &x, &y);
    if (GetPlatformClientSize(hwnd, &width, &height) != 0) return false;
    x = -x;
    y = -y;
    if (g_fullScreen) {
        if (s_stripVisible != 1) return false;
        *r = {x, y, x + width, y + g_menuHeight};
        return true;
    }
    const int rows = GetPlatformMenuBarHeight(hwnd);
    if (rows <= 0) return false;
    *r = {x, y - rows, x + width, y};
    return true;
}

// ---- Opening and closing ----

void CloseFrom(size_t level) {
    ViewState& v = View();
    while (v.open.size() > level) {
        if (v.open.back().window) DestroyPlatformWindow(v.open.back().window);
        v.open.pop_back();
    }
}

int64_t PopupWindowProc(const WindowMessage& m) {
    if (MenuTakesMessage(m)) return 0;
    if (m.message == WM_CLOSE) return 0;  // closed by the view only
    return DefaultWindowProc(m);
}

// The part of the screen a menu opened at (x, y) may cover, as the desktop's own menus do: the
// work area (the screen without the desktop's panels) on the monitor of that point, or the screen
// where there is none.
PlatformRect MenuArea(int x, int y) {
    PlatformRect area{};
    if (GetWorkAreaAt(x, y, &area) == 0 && area.right > area.left && area.bottom > area.top) return area;
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    return {0, 0, width, height};
}

// Where a menu of `size` starts on one axis of the area [areaStart, areaEnd): at `at` where it
// fits, else ending at `flippedEnd` (to the left of, or above, what it opens from) where it fits
// there, else as near `at` as the area lets it. A point on a panel outside the area so opens the
// menu beside the panel.
int PlaceOnAxis(int at, int flippedEnd, int size, int areaStart, int areaEnd) {
    if (at >= areaStart && at + size <= areaEnd) return at;
    if (flippedEnd - size >= areaStart && flippedEnd <= areaEnd) return flippedEnd - size;
    return std::max(areaStart, std::min(at, areaEnd - size));
}

// Opens a menu of the open set with its top-left corner at (x, y) or, where it does not fit in
// the work area there, with its right or bottom edge at flippedRight or flippedBottom, and else
// kept in the work area.
void OpenMenuAt(int handle, int x, int y, int flippedRight, int flippedBottom, int highlighted) {
    const BuiltMenu* built = MenuOf(OpenSet(), handle);
    if (!built) return;
    const PlatformRect area = MenuArea(x, y);
    OpenMenu menu;
    menu.handle = handle;
    menu.rect = {x, y, x, y};
    LayOutPopup(menu, *built, area.right - area.left, area.bottom - area.top);
    const int width = menu.rect.right - menu.rect.left, height = menu.rect.bottom - menu.rect.top;
    menu.rect.left = PlaceOnAxis(x, flippedRight, width, area.left, area.right);
    menu.rect.top = PlaceOnAxis(y, flippedBottom, height, area.top, area.bottom);
    menu.rect.right = menu.rect.left + width;
    menu.rect.bottom = menu.rect.top + height;
    menu.highlighted = highlighted;
    ScrollToShow(menu, highlighted);
    menu.window = CreatePlatformWindow("", menu.rect.left, menu.rect.top, width, height, WINDOW_POPUP_MENU,
                                       PopupWindowProc);
    if (menu.window < 0) menu.window = 0;
    View().open.push_back(menu);
    if (menu.window) {
        ShowPlatformWindow(menu.window, ShowCommand::SHOW);
        DrawPopup(View().open.back(), *built);
    }
}

// The first entry at or after `from` (stepping by `step`, wrapping) that is not a separator; -1.
int NextSelectable(const BuiltMenu& menu, int from, int step) {
    const int n = static_cast<int>(menu.entries.size());
    for (int k = 0; k < n; ++k) {
        const int i = ((from + step * k) % n + n) % n;
        if (!menu.entries[i].separator) return i;
    }
    return -1;
}

void OpenBarDropdown(int item, bool highlightFirst) {
    ViewState& v = View();
    CloseFrom(0);
    const BuiltMenu* bar = MenuOf(v.bar, 0);
    if (!bar || item < 0 || item >= static_cast<int>(bar->entries.size())) return;
    v.barHighlighted = item;
    v.barDirty = true;
    const MenuEntry& e = bar->entries[item];
    if (e.submenu < 0 || e.greyed) return;
    // In full screen the strip shows while its menus are open, also when the keys opened them.
    if (g_fullScreen) ShowMenuStrip(true);
    PlatformRect strip{};
    if (!BarScreenRect(&strip)) return;
    const PlatformRect& r = v.barItems[item];
    const BuiltMenu* menu = MenuOf(v.bar, e.submenu);
    // Below the item, or above the bar where there is no room below.
    OpenMenuAt(e.submenu, strip.left + r.left, strip.top + r.bottom + 1, strip.left + r.right, strip.top,
               highlightFirst && menu ? NextSelectable(*menu, 0, 1) : -1);
}

// Leaves every menu: a popup that closes without a choice answers 0.
void Dismiss() {
    ViewState& v = View();
    CloseFrom(0);
    if (v.popupSet) DeliverCommand(0);
    v.popupSet = 0;
    if (v.barEntered || v.barHighlighted >= 0) v.barDirty = true;
    v.barEntered = false;
    v.barHighlighted = -1;
    v.barPressed = -1;
}

void Choose(const MenuEntry& e) {
    const uint32_t id = e.id;
    ViewState& v = View();
    v.popupSet = 0;  // a choice, not a dismissal
    Dismiss();
    DeliverCommand(id);
}

// Acts on an entry of an open menu as Enter does: opens its submenu or chooses it.
void Activate(size_t level, int index, bool highlightFirst) {
    ViewState& v = View();
    const BuiltMenu* built = MenuOf(OpenSet(), v.open[level].handle);
    if (!built || index < 0 || index >= static_cast<int>(built->entries.size())) return;
    const MenuEntry& e = built->entries[index];
    v.open[level].highlighted = index;
    ScrollToShow(v.open[level], index);
    CloseFrom(level + 1);
    if (e.separator || e.greyed) return;
    if (e.submenu < 0) {
        Choose(e);
        return;
    }
    const OpenMenu& parent = v.open[level];
    const BuiltMenu* sub = MenuOf(OpenSet(), e.submenu);
    // Beside its entry: to the right of the menu, or to its left where there is no room; its top
    // at the entry's, or its bottom at the entry's where there is no room below.
    const PlatformRect row = RowRect(parent, index);
    OpenMenuAt(e.submenu, parent.rect.right - 2, parent.rect.top + row.top - 1, parent.rect.left + 2,
               parent.rect.top + row.bottom + 1, highlightFirst && sub ? NextSelectable(*sub, 0, 1) : -1);
}

// ---- Input ----

void BarKey(uint8_t vk) {
    ViewState& v = View();
    const BuiltMenu* bar = MenuOf(v.bar, 0);
    const int n = bar ? static_cast<int>(bar->entries.size()) : 0;
    if (n == 0 || vk == VK_ESCAPE || vk == VK_F10 || vk == VK_MENU) {
        Dismiss();
        return;
    }
    const int lit = v.barHighlighted >= 0 && v.barHighlighted < n ? v.barHighlighted : NextSelectable(*bar, 0, 1);
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
            v.barHighlighted = NextSelectable(*bar, lit + (vk == VK_LEFT ? -1 : 1), vk == VK_LEFT ? -1 : 1);
            v.barDirty = true;
            return;
        case VK_DOWN:
        case VK_RETURN:
            if (lit < 0) return;
            if (bar->entries[lit].submenu < 0) {
                if (vk == VK_RETURN && !bar->entries[lit].greyed) Choose(bar->entries[lit]);
                return;
            }
            OpenBarDropdown(lit, true);
            return;
        default:
            for (int i = 0; i < n; ++i) {
                if (bar->entries[i].separator || bar->entries[i].greyed || AccessKey(bar->entries[i].text) != vk) continue;
                v.barEntered = true;
                if (bar->entries[i].submenu < 0) {
                    Choose(bar->entries[i]);
                } else {
                    OpenBarDropdown(i, true);
                }
                return;
            }
    }
}

// Lights entry i (-1: none) of an open menu, scrolled into view.
void Highlight(OpenMenu& menu, const BuiltMenu& built, int i) {
    menu.highlighted = i;
    ScrollToShow(menu, i);
    DrawPopup(menu, built);
}

// The entry a page up (step -1) or down (1) from the lit one, as the desktop's menus move: the
// farthest entry that way less than the height the entries are shown in away (the first or the
// last entry of a menu that does not scroll), not a separator; from the first entry shown when
// none is lit. None (-1) in a menu without entries (a group whose items are all hidden).
int PageFrom(const OpenMenu& menu, const BuiltMenu& built, int step) {
    if (built.entries.empty()) return -1;
    const int from = menu.highlighted >= 0 ? menu.highlighted : menu.first;
    const int page = menu.scrolls ? AreaBottom(menu) - AreaTop(menu) : menu.rowTop.back() + 1;
    int i = from;
    while (i + step >= 0 && i + step < Rows(menu) && std::abs(menu.rowTop[i + step] - menu.rowTop[from]) < page) i += step;
    while (i != from && built.entries[i].separator) i -= step;
    return built.entries[i].separator ? NextSelectable(built, i, step) : i;
}

void MenuKey(uint8_t vk) {
    ViewState& v = View();
    const size_t level = v.open.size() - 1;
    OpenMenu& top = v.open[level];
    const BuiltMenu* built = MenuOf(OpenSet(), top.handle);
    if (!built) return;
    const bool dropdown = v.popupSet == 0;
    switch (vk) {
        case VK_ESCAPE:
            if (level == 0 && !dropdown) {
                Dismiss();
                return;
            }
            CloseFrom(level);
            // Out of a dropdown the bar stays entered, its item lit.
            v.barEntered = v.barEntered || level == 0;
            v.barDirty = true;
            return;
        case VK_MENU:
        case VK_F10: Dismiss(); return;
        case VK_UP:
        case VK_DOWN: {
            const int step = vk == VK_UP ? -1 : 1;
            const int from = top.highlighted < 0 ? (step > 0 ? 0 : -1) : top.highlighted + step;
            Highlight(top, *built, NextSelectable(*built, from, step));
            return;
        }
        case VK_HOME: Highlight(top, *built, NextSelectable(*built, 0, 1)); return;
        case VK_END: Highlight(top, *built, NextSelectable(*built, -1, -1)); return;
        case VK_PRIOR:
        case VK_NEXT: Highlight(top, *built, PageFrom(top, *built, vk == VK_PRIOR ? -1 : 1)); return;
        case VK_RIGHT:
            if (top.highlighted >= 0 && built->entries[top.highlighted].submenu >= 0) {
                Activate(level, top.highlighted, true);
            } else if (dropdown) {
                const BuiltMenu* bar = MenuOf(v.bar, 0);
                if (bar) OpenBarDropdown(NextSelectable(*bar, v.barHighlighted + 1, 1), true);
            }
            return;
        case VK_LEFT:
            if (level > 0) {
                CloseFrom(level);
            } else if (dropdown) {
                const BuiltMenu* bar = MenuOf(v.bar, 0);
                if (bar) OpenBarDropdown(NextSelectable(*bar, v.barHighlighted - 1, -1), true);
            }
            return;
        case VK_RETURN:
            if (top.highlighted >= 0) Activate(level, top.highlighted, true);
            return;
        default:
            for (size_t i = 0; i < built->entries.size(); ++i) {
                if (!built->entries[i].separator && AccessKey(built->entries[i].text) == vk) {
                    Activate(level, static_cast<int>(i), true);
                    return;
                }
            }
    }
}

// Where a screen point lies in the open menus (deepest first): the menu, and the entry under it
// (-1 for none) or the scroll arrow (-2 up, -3 down). False when in none.
constexpr int ARROW_UP = -2, ARROW_DOWN = -3;
bool HitMenu(int x, int y, size_t* level, int* row) {
    ViewState& v = View();
    for (size_t k = v.open.size(); k-- > 0;) {
        const OpenMenu& m = v.open[k];
        if (!Inside(m.rect, x, y)) continue;
        *level = k;
        *row = -1;
        const int wx = x - m.rect.left, wy = y - m.rect.top;
        if (m.scrolls && wy < AreaTop(m)) {
            *row = ARROW_UP;
        } else if (m.scrolls && wy >= AreaBottom(m)) {
            *row = ARROW_DOWN;
        } else {
            for (int i = m.first; i < Rows(m); ++i) {
                const PlatformRect r = RowRect(m, i);
                if (r.top > wy) break;
                if (Inside(r, wx, wy)) *row = i;
            }
        }
        return true;
    }
    return false;
}

// The bar item under a screen point, -1 for none (or -2 on the bar but between items).
int HitBar(int x, int y) {
    ViewState& v = View();
    PlatformRect bar{};
    if (!BarScreenRect(&bar) || !Inside(bar, x, y)) return -1;
    for (size_t i = 0; i < v.barItems.size(); ++i) {
        if (Inside(v.barItems[i], x - bar.left, y - bar.top)) return static_cast<int>(i);
    }
    return -2;
}

void Scroll(size_t level, int by) {
    ViewState& v = View();
    OpenMenu& m = v.open[level];
    const BuiltMenu* built = MenuOf(OpenSet(), m.handle);
    if (!m.scrolls || !built) return;
    const int before = m.first;
    ScrollTo(m, m.first + by);
    if (m.first == before) return;
    CloseFrom(level + 1);
    DrawPopup(v.open[level], *built);
}

void Mouse(const MenuInput& in) {
    ViewState& v = View();
    size_t level = 0;
    int row = -1;
    if (HitMenu(in.x, in.y, &level, &row)) {
        if (row == ARROW_UP || row == ARROW_DOWN) {
            if (in.kind == InputKind::MOVE || in.kind == InputKind::DOWN) Scroll(level, row == ARROW_UP ? -1 : 1);
            return;
        }
        const BuiltMenu* built = MenuOf(OpenSet(), v.open[level].handle);
        if (!built || row < 0 || built->entries[row].separator) return;
        if (in.kind == InputKind::MOVE) {
            if (v.open[level].highlighted == row && v.open.size() > level + 1) return;
            v.open[level].highlighted = row;
            if (built->entries[row].submenu >= 0) {
                Activate(level, row, false);
            } else {
                CloseFrom(level + 1);
            }
            if (level < v.open.size()) DrawPopup(v.open[level], *built);
        } else if (in.kind == InputKind::UP && built->entries[row].submenu < 0) {
            Activate(level, row, false);
        }
        return;
    }
    const int item = v.popupSet == 0 ? HitBar(in.x, in.y) : -1;
    if (item == -2) return;  // on the bar, between items
    if (item >= 0) {
        const BuiltMenu* bar = MenuOf(v.bar, 0);
        if (!bar) return;
        const MenuEntry& e = bar->entries[item];
        if (in.kind == InputKind::DOWN) {
            if (!v.open.empty() && item == v.barHighlighted) {
                Dismiss();
            } else {
                v.barEntered = true;
                v.barPressed = item;
                OpenBarDropdown(item, false);
            }
        } else if (in.kind == InputKind::UP) {
            // Only the item the button went down on, in the bar it went down on, is chosen.
            const bool pressed = v.barPressed == item;
            v.barPressed = -1;
            if (pressed && e.submenu < 0 && !e.greyed && !e.separator) Choose(e);
        } else if (in.kind == InputKind::MOVE && (v.barEntered || !v.open.empty()) && item != v.barHighlighted) {
            if (!v.open.empty()) {
                OpenBarDropdown(item, false);
            } else {
                v.barHighlighted = item;
                v.barDirty = true;
            }
        }
        return;
    }
    if (in.kind == InputKind::DOWN) Dismiss();
}

void Handle(const MenuInput& in) {
    ViewState& v = View();
    switch (in.kind) {
        case InputKind::ACCESS_KEY:
            if (v.open.empty() && !v.barEntered && v.hasBar) BarKey(in.vk);
            return;
        case InputKind::KEY:
            if (!v.open.empty()) {
                MenuKey(in.vk);
            } else if (v.barEntered) {
                BarKey(in.vk);
            }
            return;
        case InputKind::WHEEL:
            if (!v.open.empty()) Scroll(v.open.size() - 1, in.x > 0 ? -WHEEL_ROWS : WHEEL_ROWS);
            return;
        case InputKind::CLOSE:
            if (!v.open.empty() || v.barEntered || v.popupSet) Dismiss();
            return;

        default: Mouse(in); return;
    }
}

// Hands what the menus show to the readers on other threads.
void Publish() {
    const ViewState& v = View();
    s_active = v.barEntered || !v.open.empty();
    std::lock_guard<std::mutex> lock(s_shownMutex);
    s_shown.clear();
    for (const OpenMenu& m : v.open) s_shown.emplace_back(m.window, m.first);
}

// One step of the view: the queued input, then the bar drawn where it changed.
void Step() {
    ViewState& v = View();
    if (s_redrawRequested.exchange(false)) v.barDirty = true;
    std::deque<MenuInput> input;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        input.swap(s_input);
    }
    for (const MenuInput& in : input) Handle(in);
    // In full screen the frame's present may have drawn over the strip: it is drawn every step.
    if (s_stripVisible == 1 && (v.barDirty || g_fullScreen)) DrawBar();
    Publish();
}

// Whether the open menus hold the frame step: a popup always, a dropdown of the bar when the
// frames run on the window thread.
bool Modal() {
    const ViewState& v = View();
    return !v.open.empty() && (v.popupSet != 0 || IsWindowThread());
}

// The frame step's wait while a modal menu is open: window messages pumped (on the window thread)
// and the menus run until they close, the game quits or its window goes.
void RunModalLoop() {
    bool quit = false;
    int exitCode = 0;
    while (Modal()) {
        WindowObject* main = g_windows[0];
        if (quit || g_quitRequested || !main || !main->hwnd) {
            Dismiss();
            break;
        }
        if (IsWindowThread()) {
            WindowMessage m{};
            while (!quit && PeekWindowMessage(&m)) {
                if (m.message == WM_QUIT) {
                    quit = true;
                    exitCode = static_cast<int>(m.wParam);
                } else {
                    DispatchWindowMessage(m);
                }
            }
        }
        Step();
        // The player's time, not the game's: a fake clock stands still while the menu waits.
        if (Modal() && !quit) SleepRealMs(1);
    }
    Publish();
    // The main loop ends on the quit message this loop took.
    if (quit) PostQuitMessage(exitCode);
}

}  // namespace

void SetMenuBarShown(const MenuSet* set) {
    ViewState& v = View();
    // A bar attached, replaced or removed closes every menu; the press on the old bar is forgotten.
    if (!v.open.empty() || v.barEntered || v.popupSet) Dismiss();
    v.barPressed = -1;
    v.hasBar = set != nullptr;
    if (set) {
        v.bar = *set;
    } else {
        v.bar = MenuSet{};
    }
    LayOutBar();
    v.barDirty = true;
    s_barShown = v.hasBar;
    s_active = false;
}

bool MenuBarShown() { return s_barShown; }

bool MenuViewActive() { return s_active; }

void DismissMenus() { Queue({InputKind::CLOSE, 0, 0, 0}); }

void ShowPopupMenu(int set, int x, int y) {
    ViewState& v = View();
    if (!v.open.empty() || v.barEntered) Dismiss();
    const BuiltMenu* outer = MenuOf(g_menus[set], 0);
    const int sub = outer && !outer->entries.empty() ? outer->entries[0].submenu : -1;
    if (sub < 0 || !MenuOf(g_menus[set], sub)) {
        DeliverCommand(0);
        return;
    }
    if (!PlatformUserPresent()) {
        // Nothing can answer it (headless without a player): it closes at once as dismissed, as
        // the player's Esc would, rather than holding the frames for ever.
        WriteInfoLog("", "A popup menu was closed without a choice: no one can answer it here.");
        DeliverCommand(0);
        return;
    }
    v.popup = g_menus[set];
    v.popupSet = set;
    // At the point, or to its left and above it where there is no room, as the desktop's menus.
    OpenMenuAt(sub, x, y, x, y, -1);
    s_active = true;
}

void ShowMenuStrip(bool show) {
    if ((show ? 1 : 0) == s_stripVisible) return;
    s_stripVisible = show ? 1 : 0;
    WindowObject* main = g_windows[0];
    const int hwnd = main ? main->hwnd.load() : 0;
    if (show) {
        View().barDirty = true;
    } else if (g_fullScreen && hwnd) {
        // The strip's rows black until the frame, drawn again whole, covers what lies under them.
        static const uint8_t black[4] = {0, 0, 0, 255};
        int width = 0, height = 0;
        if (GetPlatformClientSize(hwnd, &width, &height) == 0 && width > 0) {
            PresentPixels(hwnd, black, 1, 1, {0, 0, 1, 1}, {0, 0, width, g_menuHeight});
        }
    }
}

void RequestMenuStripPlacement() { s_redrawRequested = true; }

void RunMenuView() {
    Step();
    if (Modal()) RunModalLoop();
}

int OpenMenuWindow(int level) {
    std::lock_guard<std::mutex> lock(s_shownMutex);
    return level >= 0 && level < static_cast<int>(s_shown.size()) ? s_shown[level].first : 0;
}

int OpenMenuFirstShown(int level) {
    std::lock_guard<std::mutex> lock(s_shownMutex);
    return level >= 0 && level < static_cast<int>(s_shown.size()) ? s_shown[level].second : -1;
}

bool MenuTakesMessage(const WindowMessage& m) {
    const WindowObject* owner = FindWindowObject(m.window);
    const bool mainWindow = owner && owner->index == 0;
    // The menu windows are the windows that are not engine windows.
    const bool menuWindow = owner == nullptr;
    const bool active = s_active;
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if (!mainWindow && !menuWindow) return false;
            const uint8_t vk = static_cast<uint8_t>(m.wParam);
            if (active) {
                Queue({InputKind::KEY, vk, 0, 0});
                return true;
            }
            // Alt with a bar entry's access key opens that entry; F10 and Alt alone do nothing here.
            if (vk != VK_MENU && vk != VK_F10 && s_barShown && AltHeld(m)) {
                bool access;
                {
                    std::lock_guard<std::mutex> lock(s_inputMutex);
                    access = s_accessKeys[vk];
                }
                if (access) {
                    Queue({InputKind::ACCESS_KEY, vk, 0, 0});
                    return true;
                }
            }
            return false;
        }
        case WM_ACTIVATE:
            // The game lost the focus: its menus close.
            if (mainWindow && (m.wParam & 0xFFFFu) == WA_INACTIVE && active) Queue({InputKind::CLOSE, 0, 0, 0});
            return false;
        case WM_SIZE:
            if (mainWindow && m.wParam == SIZE_MINIMIZED) Queue({InputKind::CLOSE, 0, 0, 0});
            return false;
        case WM_MOUSEWHEEL:
            if (!menuWindow && !(mainWindow && active)) return false;
            Queue({InputKind::WHEEL, 0, static_cast<int16_t>(HighWord(static_cast<int64_t>(m.wParam))), 0});
            return true;
        case WM_NCMOUSEMOVE:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP: {
            if (!mainWindow || m.wParam != static_cast<uint64_t>(HTMENU)) return false;
            const InputKind kind = m.message == WM_NCMOUSEMOVE    ? InputKind::MOVE
                                   : m.message == WM_NCLBUTTONDOWN ? InputKind::DOWN
                                                                   : InputKind::UP;
            Queue({kind, 0, static_cast<int16_t>(LowWord(m.lParam)), static_cast<int16_t>(HighWord(m.lParam))});
            return true;
        }
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONUP: return mainWindow && m.wParam == static_cast<uint64_t>(HTMENU);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            if (!mainWindow && !menuWindow) return false;
            const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN;
            // On window 0 the menus take the mouse while one is open, and on the full-screen strip.
            const bool onStrip = mainWindow && g_fullScreen && s_stripVisible == 1 &&
                                 static_cast<int16_t>(HighWord(m.lParam)) < g_menuHeight;
            if (mainWindow && !active && !onStrip) return false;
            // Either button chooses, as in the desktop's popup menus.
            int x = 0, y = 0;
            MessagePoint(m, &x, &y);
            const InputKind kind = m.message == WM_MOUSEMOVE ? InputKind::MOVE : down ? InputKind::DOWN : InputKind::UP;
            Queue({kind, 0, x, y});
            return true;
        }
        default: return false;
    }
}

void CloseMenuView() {
    if (s_view) {
        CloseFrom(0);
        delete s_view;
        s_view = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(s_shownMutex);
        s_shown.clear();
    }
    std::lock_guard<std::mutex> lock(s_inputMutex);
    s_input.clear();
    s_accessKeys = {};
    s_active = false;
    s_barShown = false;
    s_redrawRequested = false;
    s_stripVisible = -1;
}

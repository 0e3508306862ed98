#include "desktop/menu_view.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "desktop/drawn_ui.h"
#include "desktop/menus.h"
#include "desktop/window.h"
#include "text/fonts.h"

namespace {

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

// What the window procedures hand the frame step.
enum class InputKind { KEY, ENTER_BAR, MOVE, DOWN, UP, OUTSIDE_DOWN };
struct MenuInput {
    InputKind kind;
    uint8_t vk;
    int x, y;  // screen position of a mouse input
};

std::mutex s_inputMutex;
std::deque<MenuInput> s_input;
std::atomic<bool> s_active{false};
std::atomic<bool> s_barShown{false};
std::atomic<bool> s_placeRequested{false};
int s_stripVisible = -1;  // the frame thread's: 1 shown, 0 hidden, -1 not yet set by the view
bool s_altAlone = false;  // the window thread's: Alt went down with no other key since

// An open popup or dropdown: a menu of the open set shown in a window of its own.
struct OpenMenu {
    int handle;
    int window = 0;
    PlatformRect rect{};  // on the screen
    std::vector<PlatformRect> rows;  // per entry, relative to the window
    int highlighted = -1;
};

// The frame thread's state.
struct ViewState {
    MenuSet bar;               // copy of set 0 while a bar is attached
    bool hasBar = false;
    std::vector<PlatformRect> barItems;  // relative to the strip
    int stripWidth = 0;
    bool barEntered = false;
    int barHighlighted = -1;
    MenuSet popup;             // copy of the set whose popup is open
    int popupSet = 0;          // 1 or 2 while a popup is open, 0 for the bar's dropdowns
    std::vector<OpenMenu> open;
    bool barDirty = false;
};
ViewState* s_view = nullptr;

ViewState& View() {
    if (!s_view) s_view = new ViewState();
    return *s_view;
}

void Queue(const MenuInput& input) {
    std::lock_guard<std::mutex> lock(s_inputMutex);
    s_input.push_back(input);
}

// The screen position of a mouse message's client point.
void MessagePoint(const WindowMessage& m, int* x, int* y) {
    int ox = 0, oy = 0;
    ScreenToClient(m.window, &ox, &oy);
    *x = static_cast<int16_t>(LowWord(m.lParam)) - ox;
    *y = static_cast<int16_t>(HighWord(m.lParam)) - oy;
}

bool Inside(const PlatformRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

const BuiltMenu* MenuOf(const MenuSet& set, int handle) {
    return handle >= 0 && handle < MENU_HANDLES && set.handles[handle] ? &*set.handles[handle] : nullptr;
}

const MenuSet& OpenSet() { return View().popupSet ? View().popup : View().bar; }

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

void LayOutPopup(OpenMenu& menu, const BuiltMenu& built) {
    int width = MIN_POPUP_WIDTH, y = 1;
    menu.rows.clear();
    for (const MenuEntry& e : built.entries) {
        const int h = e.separator ? MENU_SEPARATOR_HEIGHT : MENU_ROW_HEIGHT;
        menu.rows.push_back({1, y, 0, y + h});
        y += h;
        if (!e.separator) width = std::max(width, CHECK_COLUMN + DrawMenuText(e.text, 0, 0, 0, nullptr) + ARROW_COLUMN + 2);
    }
    for (PlatformRect& r : menu.rows) r.right = width - 1;
    menu.rect.right = menu.rect.left + width;
    menu.rect.bottom = menu.rect.top + std::max(y + 1, 3);
}

void DrawPopup(const OpenMenu& menu, const BuiltMenu& built) {
    Picture picture(menu.rect.right - menu.rect.left, menu.rect.bottom - menu.rect.top);
    picture.Fill({0, 0, picture.width, picture.height}, FRAME_COLOUR);
    picture.Fill({1, 1, picture.width - 1, picture.height - 1}, FACE_COLOUR);
    GlyphCanvas canvas = picture.Canvas();
    for (size_t i = 0; i < built.entries.size(); ++i) {
        const MenuEntry& e = built.entries[i];
        const PlatformRect& row = menu.rows[i];
        if (e.separator) {
            const int line = row.top + MENU_SEPARATOR_HEIGHT / 2;
            picture.Fill({row.left + 2, line, row.right - 2, line + 1}, SEPARATOR_COLOUR);
            continue;
        }
        const bool lit = static_cast<int>(i) == menu.highlighted;
        if (lit) picture.Fill(row, HIGHLIGHT_COLOUR);
        const uint32_t colour = e.greyed ? GREY_TEXT_COLOUR : lit ? HIGHLIGHT_TEXT_COLOUR : TEXT_COLOUR;
        DrawMenuText(e.text, CHECK_COLUMN, row.top + (MENU_ROW_HEIGHT - TEXT_CELL) / 2, colour, &canvas);
        if (e.checked) DrawCheck(picture, row.top, colour);
        if (e.submenu >= 0) DrawArrow(picture, row.right, row.top, colour);
    }
    picture.Present(menu.window);
}

void DrawBar() {
    ViewState& v = View();
    v.barDirty = false;
    if (!g_menuStripWindow) return;
    int width = 0, height = 0;
    if (GetPlatformClientSize(g_menuStripWindow, &width, &height) != 0 || width < 1 || height < 1) return;
    Picture picture(width, height);
    picture.Fill({0, 0, width, height}, FACE_COLOUR);
    picture.Fill({0, height - 1, width, height}, SEPARATOR_COLOUR);
    v.barItems.clear();
    const BuiltMenu* bar = v.hasBar ? MenuOf(v.bar, 0) : nullptr;
    GlyphCanvas canvas = picture.Canvas();
    int x = 0;
    for (size_t i = 0; bar && i < bar->entries.size(); ++i) {
        const MenuEntry& e = bar->entries[i];
        const int textWidth = e.separator ? 0 : DrawMenuText(e.text, 0, 0, 0, nullptr);
        const PlatformRect item{x, 0, x + textWidth + 2 * BAR_PADDING, height - 1};
        v.barItems.push_back(item);
        const bool lit = static_cast<int>(i) == v.barHighlighted && (v.barEntered || !v.open.empty());
        if (lit) picture.Fill(item, HIGHLIGHT_COLOUR);
        const uint32_t colour = e.greyed ? GREY_TEXT_COLOUR : lit ? HIGHLIGHT_TEXT_COLOUR : TEXT_COLOUR;
        if (!e.separator) DrawMenuText(e.text, x + BAR_PADDING, (height - TEXT_CELL) / 2, colour, &canvas);
        x = item.right;
    }
    picture.Present(g_menuStripWindow);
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

// Opens a menu of the open set with its top-left corner at (x, y), kept on the screen.
void OpenMenuAt(int handle, int x, int y, int highlighted) {
    const BuiltMenu* built = MenuOf(OpenSet(), handle);
    if (!built) return;
    OpenMenu menu;
    menu.handle = handle;
    menu.rect = {x, y, x, y};
    LayOutPopup(menu, *built);
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    const int width = menu.rect.right - menu.rect.left, height = menu.rect.bottom - menu.rect.top;
    menu.rect.left = std::max(0, std::min(x, screenWidth - width));
    menu.rect.top = std::max(0, std::min(y, screenHeight - height));
    menu.rect.right = menu.rect.left + width;
    menu.rect.bottom = menu.rect.top + height;
    menu.highlighted = highlighted;
    menu.window = CreatePlatformWindow("", menu.rect.left, menu.rect.top, width, height,
                                       WINDOW_TOPMOST | WINDOW_NO_TASKBAR, PopupWindowProc);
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
    v.barHighlighted = item;
    v.barDirty = true;
    const BuiltMenu* bar = MenuOf(v.bar, 0);
    if (!bar || item < 0 || item >= static_cast<int>(bar->entries.size())) return;
    const MenuEntry& e = bar->entries[item];
    const int sub = e.submenu;
    if (sub < 0 || e.greyed) return;
    PlatformRect strip{};
    if (GetPlatformWindowRect(g_menuStripWindow, &strip) != 0) return;
    const PlatformRect& r = v.barItems[item];
    const BuiltMenu* menu = MenuOf(v.bar, sub);
    OpenMenuAt(sub, strip.left + r.left, strip.top + r.bottom + 1, highlightFirst && menu ? NextSelectable(*menu, 0, 1) : -1);
}

// Leaves every menu: a popup that closes without a choice answers 0.
void Dismiss() {
    ViewState& v = View();
    CloseFrom(0);
    if (v.popupSet && g_windows[0]) PostWindowMessage(g_windows[0]->hwnd, WM_COMMAND, 0, 0);
    v.popupSet = 0;
    if (v.barEntered || v.barHighlighted >= 0) v.barDirty = true;
    v.barEntered = false;
    v.barHighlighted = -1;
}

void Choose(const MenuEntry& e) {
    const uint32_t id = e.id;
    ViewState& v = View();
    v.popupSet = 0;  // a choice, not a dismissal
    Dismiss();
    if (g_windows[0]) PostWindowMessage(g_windows[0]->hwnd, WM_COMMAND, id, 0);
}

// Acts on an entry of an open menu as Enter does: opens its submenu or chooses it.
void Activate(size_t level, int index, bool highlightFirst) {
    ViewState& v = View();
    const BuiltMenu* built = MenuOf(OpenSet(), v.open[level].handle);
    if (!built || index < 0 || index >= static_cast<int>(built->entries.size())) return;
    const MenuEntry& e = built->entries[index];
    v.open[level].highlighted = index;
    CloseFrom(level + 1);
    if (e.separator || e.greyed) return;
    if (e.submenu < 0) {
        Choose(e);
        return;
    }
    const OpenMenu& parent = v.open[level];
    const BuiltMenu* sub = MenuOf(OpenSet(), e.submenu);
    OpenMenuAt(e.submenu, parent.rect.right - 2, parent.rect.top + parent.rows[index].top - 1,
               highlightFirst && sub ? NextSelectable(*sub, 0, 1) : -1);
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
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
            v.barHighlighted = NextSelectable(*bar, v.barHighlighted + (vk == VK_LEFT ? -1 : 1), vk == VK_LEFT ? -1 : 1);
            v.barDirty = true;
            return;
        case VK_DOWN:
        case VK_RETURN:
            if (bar->entries[v.barHighlighted].submenu < 0) {
                if (vk == VK_RETURN && !bar->entries[v.barHighlighted].greyed) Choose(bar->entries[v.barHighlighted]);
                return;
            }
            OpenBarDropdown(v.barHighlighted, true);
            return;
        default:
            for (int i = 0; i < n; ++i) {
                if (AccessKey(bar->entries[i].text) != vk) continue;
                if (bar->entries[i].submenu < 0) {
                    if (!bar->entries[i].greyed) Choose(bar->entries[i]);
                } else {
                    OpenBarDropdown(i, true);
                }
                return;
            }
    }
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
            top.highlighted = NextSelectable(*built, from, step);
            DrawPopup(top, *built);
            return;
        }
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

// The open menu (deepest first) and its row under a screen point; false when none.
bool HitMenu(int x, int y, size_t* level, int* row) {
    ViewState& v = View();
    for (size_t k = v.open.size(); k-- > 0;) {
        const OpenMenu& m = v.open[k];
        if (!Inside(m.rect, x, y)) continue;
        *level = k;
        *row = -1;
        for (size_t i = 0; i < m.rows.size(); ++i) {
            if (Inside(m.rows[i], x - m.rect.left, y - m.rect.top)) *row = static_cast<int>(i);
        }
        return true;
    }
    return false;
}

// The bar item under a screen point, -1 for none.
int HitBar(int x, int y) {
    ViewState& v = View();
    PlatformRect strip{};
    if (!v.hasBar || s_stripVisible != 1 ||
        GetPlatformWindowRect(g_menuStripWindow, &strip) != 0 || !Inside(strip, x, y)) {
        return -1;
    }
    for (size_t i = 0; i < v.barItems.size(); ++i) {
        if (Inside(v.barItems[i], x - strip.left, y - strip.top)) return static_cast<int>(i);
    }
    return -1;
}

void Mouse(const MenuInput& in) {
    ViewState& v = View();
    size_t level = 0;
    int row = -1;
    if (HitMenu(in.x, in.y, &level, &row)) {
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
    const int item = HitBar(in.x, in.y);
    if (item >= 0 && v.popupSet == 0) {
        if (in.kind == InputKind::DOWN) {
            if (!v.open.empty() && item == v.barHighlighted) {
                Dismiss();
            } else {
                v.barEntered = true;
                OpenBarDropdown(item, false);
            }
        } else if (in.kind == InputKind::UP) {
            const BuiltMenu* bar = MenuOf(v.bar, 0);
            if (bar && bar->entries[item].submenu < 0 && !bar->entries[item].greyed && !bar->entries[item].separator) {
                Choose(bar->entries[item]);
            }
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
    if (in.kind == InputKind::DOWN || in.kind == InputKind::OUTSIDE_DOWN) Dismiss();
}

void Handle(const MenuInput& in) {
    ViewState& v = View();
    switch (in.kind) {
        case InputKind::ENTER_BAR:
            if (!v.open.empty() || v.barEntered) {
                Dismiss();
            } else if (v.hasBar) {
                const BuiltMenu* bar = MenuOf(v.bar, 0);
                v.barEntered = bar && !bar->entries.empty();
                v.barHighlighted = v.barEntered ? NextSelectable(*bar, 0, 1) : -1;
                v.barEntered = v.barHighlighted >= 0;
                v.barDirty = true;
            }
            return;
        case InputKind::KEY:
            if (!v.open.empty()) {
                MenuKey(in.vk);
            } else if (v.barEntered) {
                BarKey(in.vk);
            }
            return;
        default: Mouse(in); return;
    }
}

}  // namespace

void SetMenuBarShown(const MenuSet* set) {
    ViewState& v = View();
    if (v.popupSet == 0) {
        CloseFrom(0);
        v.barEntered = false;
        v.barHighlighted = -1;
    }
    v.hasBar = set != nullptr;
    if (set) v.bar = *set;
    s_barShown = v.hasBar;
    s_placeRequested = true;
}

bool MenuBarShown() { return s_barShown; }

bool MenuViewActive() { return s_active; }

void ShowPopupMenu(int set, int x, int y) {
    ViewState& v = View();
    if (!v.open.empty() || v.barEntered) Dismiss();
    const BuiltMenu* outer = MenuOf(g_menus[set], 0);
    const int sub = outer && !outer->entries.empty() ? outer->entries[0].submenu : -1;
    if (sub < 0 || !MenuOf(g_menus[set], sub)) {
        if (g_windows[0]) PostWindowMessage(g_windows[0]->hwnd, WM_COMMAND, 0, 0);
        return;
    }
    v.popup = g_menus[set];
    v.popupSet = set;
    OpenMenuAt(sub, x, y, -1);
    s_active = true;
}

void PlaceMenuStrip() {
    ViewState& v = View();
    WindowObject* main = g_windows[0];
    if (!g_menuStripWindow || !main || !main->hwnd) return;
    PlatformRect outer{};
    if (GetPlatformWindowRect(main->hwnd, &outer) != 0) return;
    const int width = std::max(outer.right - outer.left, 1);
    const int top = g_fullScreen ? outer.top : outer.top - g_menuHeight;
    PlatformRect strip{};
    if (GetPlatformWindowRect(g_menuStripWindow, &strip) != 0 || strip.left != outer.left || strip.top != top ||
        strip.right - strip.left != width || strip.bottom - strip.top != g_menuHeight) {
        MovePlatformWindow(g_menuStripWindow, outer.left, top, width, g_menuHeight);
    }
    v.stripWidth = width;
    v.barDirty = true;
}

void ShowMenuStrip(bool show) {
    if ((show ? 1 : 0) == s_stripVisible || !g_menuStripWindow) return;
    s_stripVisible = show ? 1 : 0;
    if (show) PlaceMenuStrip();
    ShowPlatformWindow(g_menuStripWindow, show ? ShowCommand::SHOW : ShowCommand::HIDE);
}

void RequestMenuStripPlacement() { s_placeRequested = true; }

void RunMenuView() {
    ViewState& v = View();
    if (s_placeRequested.exchange(false)) PlaceMenuStrip();
    std::deque<MenuInput> input;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        input.swap(s_input);
    }
    for (const MenuInput& in : input) Handle(in);
    if (v.barDirty && s_stripVisible == 1) DrawBar();
    s_active = v.barEntered || !v.open.empty();
}

int OpenMenuWindow(int level) {
    ViewState& v = View();
    return level >= 0 && level < static_cast<int>(v.open.size()) ? v.open[level].window : 0;
}

bool MenuTakesMessage(const WindowMessage& m) {
    // The strip and the popups are the windows that are not engine windows.
    const bool menuWindow = FindWindowObject(m.window) == nullptr;
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const uint8_t vk = static_cast<uint8_t>(m.wParam);
            if (vk == VK_MENU) {
                s_altAlone = true;
                return s_active;
            }
            s_altAlone = false;
            if (s_active) {
                Queue({InputKind::KEY, vk, 0, 0});
                return true;
            }
            if (vk == VK_F10 && s_barShown) {
                Queue({InputKind::ENTER_BAR, vk, 0, 0});
                return true;
            }
            return false;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (m.wParam == VK_MENU && s_altAlone && s_barShown) {
                s_altAlone = false;
                Queue({InputKind::ENTER_BAR, VK_MENU, 0, 0});
                return true;
            }
            return false;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN;
            if (!menuWindow) {
                if (down && s_active) {
                    Queue({InputKind::OUTSIDE_DOWN, 0, 0, 0});
                    return true;
                }
                return false;
            }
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
    std::lock_guard<std::mutex> lock(s_inputMutex);
    s_input.clear();
    s_active = false;
    s_barShown = false;
    s_placeRequested = false;
    s_stripVisible = -1;
    s_altAlone = false;
}

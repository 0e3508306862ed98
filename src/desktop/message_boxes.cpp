#include "desktop/message_boxes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

#include "core/engine.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "desktop/drawn_ui.h"
#include "desktop/menu_view.h"
#include "desktop/window.h"
#include "text/fonts.h"

namespace {

constexpr int MARGIN = 12;
constexpr int ICON_SIZE = 32;
constexpr int LINE_HEIGHT = MENU_TEXT_CELL + 4;
constexpr int MAX_TEXT_WIDTH = 440;
constexpr int BUTTON_HEIGHT = 24;
constexpr int MIN_BUTTON_WIDTH = 75;
constexpr int BUTTON_GAP = 8;
constexpr int STRIP_HEIGHT = BUTTON_HEIGHT + 2 * MARGIN;  // the button strip under the text
constexpr int MIN_BOX_WIDTH = 160;
// The error dialog: 198 × 185 dialog units of a 9-point face, 1.5 pixels a unit; its text area at
// (4, 4) sized 189 × 151, its buttons at x 90 and 144, y 162, sized 50 × 16.
constexpr int DIALOG_WIDTH = 297, DIALOG_HEIGHT = 278;
constexpr PlatformRect DIALOG_TEXT_AREA{6, 6, 290, 233};
constexpr int DIALOG_BUTTON_LEFT[2] = {135, 216};
constexpr int DIALOG_BUTTON_TOP = 243;
constexpr int SCROLL_BAR_WIDTH = 16;
constexpr int TEXT_PADDING = 3;
// What a framed, scrolling text area adds to its lines: its frame, padding and scroll bar.
constexpr int AREA_EXTRA_WIDTH = 2 * (1 + TEXT_PADDING) + SCROLL_BAR_WIDTH;
constexpr int AREA_EXTRA_HEIGHT = 2 * (1 + TEXT_PADDING);
constexpr int MIN_WRAP_WIDTH = 100;

constexpr uint32_t BACKGROUND = 0xFFFFFF;
constexpr uint32_t STRIP_COLOUR = 0xF0F0F0;
constexpr uint32_t TEXT_COLOUR = 0x000000;
constexpr uint32_t GREY_TEXT_COLOUR = 0xA0A0A0;
constexpr uint32_t BUTTON_FACE = 0xE1E1E1;
constexpr uint32_t BUTTON_PRESSED_FACE = 0xCCE4F7;
constexpr uint32_t BUTTON_BORDER = 0xADADAD;
constexpr uint32_t FOCUS_BORDER = 0x0078D7;
constexpr uint32_t DISABLED_BORDER = 0xBFBFBF;
constexpr uint32_t FRAME_COLOUR = 0x7A7A7A;
constexpr uint32_t THUMB_COLOUR = 0xC0C0C0;

// A box being shown.
struct OpenBox {
    BoxContent content;
    int window = 0;
    int width = 0, height = 0;
    std::vector<std::string> lines;  // the text, wrapped
    PlatformRect text{};              // where the lines stand
    // The text in a framed area with a scroll bar: always in the error dialog, in a message box
    // whose text is taller than the work area allows.
    bool scrolled = false;
    PlatformRect area{};
    std::vector<PlatformRect> buttonRects;
    int focused = 0;
    int pressed = -1;    // the button the left mouse button went down on
    bool pressedInside = false;
    int scroll = 0;      // first line shown (text area)
    int frameWidth = -1, frameHeight = -1;  // the window's frame when it was placed
};

std::string EscapeAmpersands(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '&') out.push_back('&');
    }
    return out;
}

}  // namespace

int BoxTextWidth(const std::string& text) { return DrawMenuText(EscapeAmpersands(text), 0, 0, 0, nullptr); }

std::vector<std::string> WrapBoxText(const std::string& text, int width) {
    std::vector<std::string> lines(1);
    int pen = 0;
    size_t wordStart = std::string::npos;  // in the current line: after its last space
    // Spaces past the line's end were left out: the next word starts the next line.
    bool spacesCut = false;
    for (size_t i = 0; i < text.size();) {
        const size_t step = SjisCharSize(text.data(), i, text.size());
        const std::string ch = text.substr(i, step);
        i += step;
        if (ch == "\r") continue;
        if (ch == "\n") {
            lines.emplace_back();
            pen = 0;
            wordStart = std::string::npos;
            spacesCut = false;
            continue;
        }
        const int advance = BoxTextWidth(ch);
        if (ch == " " && pen > 0 && pen + advance > width) {
            // A line's spaces end where it does (a run of them would widen the box without end).
            wordStart = lines.back().size();
            spacesCut = true;
            continue;
        }
        if ((pen > 0 && pen + advance > width && ch != " ") || spacesCut) {
            spacesCut = false;
            std::string carried;
            if (step == 1 && wordStart != std::string::npos && wordStart < lines.back().size()) {
                carried = lines.back().substr(wordStart);
                lines.back().erase(wordStart);
            }
            lines.push_back(carried);
            pen = BoxTextWidth(carried);
            wordStart = std::string::npos;
        }
        lines.back() += ch;
        pen += advance;
        if (ch == " ") {
            wordStart = lines.back().size();
        } else if (step > 1) {
            wordStart = lines.back().size();  // a line may break after a double-byte character
        }
    }
    return lines;
}

namespace {

int VisibleLines(const OpenBox& box) { return std::max(1, (box.text.bottom - box.text.top) / LINE_HEIGHT); }

// Lays the box out within a client area of at most maxWidth × maxHeight (the work area less the
// window's frame): a message box whose text does not fit shows as many lines as fit in a
// scrolling area.
void LayOut(OpenBox& box, int maxWidth, int maxHeight) {
    const BoxContent& s = box.content;
    box.buttonRects.clear();
    if (s.textArea) {
        box.width = DIALOG_WIDTH;
        box.height = DIALOG_HEIGHT;
        box.scrolled = true;
        box.area = DIALOG_TEXT_AREA;
        box.text = {DIALOG_TEXT_AREA.left + 1 + TEXT_PADDING, DIALOG_TEXT_AREA.top + 1 + TEXT_PADDING,
                    DIALOG_TEXT_AREA.right - 1 - SCROLL_BAR_WIDTH - TEXT_PADDING, DIALOG_TEXT_AREA.bottom - 1 - TEXT_PADDING};
        box.lines = WrapBoxText(s.text, box.text.right - box.text.left);
        // The buttons keep their places from the right: End is always the last one.
        const size_t first = 2 - std::min<size_t>(s.buttons.size(), 2);
        for (size_t i = 0; i < s.buttons.size(); ++i) {
            const int left = DIALOG_BUTTON_LEFT[first + i];
            box.buttonRects.push_back({left, DIALOG_BUTTON_TOP, left + MIN_BUTTON_WIDTH, DIALOG_BUTTON_TOP + BUTTON_HEIGHT});
        }
        return;
    }
    const int iconSpace = s.icon == BoxIcon::NONE ? 0 : ICON_SIZE + MARGIN;
    const int wrapWidth = std::clamp(maxWidth - 2 * MARGIN - iconSpace - AREA_EXTRA_WIDTH, MIN_WRAP_WIDTH, MAX_TEXT_WIDTH);
    box.lines = WrapBoxText(s.text, wrapWidth);
    int textWidth = 0;
    for (const std::string& line : box.lines) textWidth = std::max(textWidth, BoxTextWidth(line));
    int textHeight = static_cast<int>(box.lines.size()) * LINE_HEIGHT;
    box.scrolled = 2 * MARGIN + textHeight + STRIP_HEIGHT > maxHeight;
    int areaWidth = textWidth, areaHeight = textHeight;
    if (box.scrolled) {
        const int shown = std::max(1, (maxHeight - 2 * MARGIN - STRIP_HEIGHT - AREA_EXTRA_HEIGHT) / LINE_HEIGHT);
        textHeight = shown * LINE_HEIGHT;
        areaWidth = textWidth + AREA_EXTRA_WIDTH;
        areaHeight = textHeight + AREA_EXTRA_HEIGHT;
    }
    int buttonsWidth = 0;
    std::vector<int> widths;
    for (const BoxButton& b : s.buttons) {
        widths.push_back(std::max(MIN_BUTTON_WIDTH, BoxTextWidth(b.label) + 16));
        buttonsWidth += widths.back() + (widths.size() > 1 ? BUTTON_GAP : 0);
    }
    box.width = std::max({MIN_BOX_WIDTH, 2 * MARGIN + iconSpace + areaWidth, 2 * MARGIN + buttonsWidth});
    const int contentHeight = std::max(areaHeight, s.icon == BoxIcon::NONE ? 0 : ICON_SIZE);
    box.height = 2 * MARGIN + contentHeight + STRIP_HEIGHT;
    const int areaTop = MARGIN + (contentHeight - areaHeight) / 2;
    box.area = {MARGIN + iconSpace, areaTop, MARGIN + iconSpace + areaWidth, areaTop + areaHeight};
    box.text = box.area;
    if (box.scrolled) {
        box.text = {box.area.left + 1 + TEXT_PADDING, box.area.top + 1 + TEXT_PADDING, box.area.left + 1 + TEXT_PADDING + textWidth,
                    box.area.top + 1 + TEXT_PADDING + textHeight};
    }
    box.scroll = std::clamp(box.scroll, 0, std::max(0, static_cast<int>(box.lines.size()) - VisibleLines(box)));
    // The buttons stand to the right of the strip, as the desktop's boxes place them.
    int x = box.width - MARGIN - buttonsWidth;
    const int top = box.height - STRIP_HEIGHT + MARGIN;
    for (int w : widths) {
        box.buttonRects.push_back({x, top, x + w, top + BUTTON_HEIGHT});
        x += w + BUTTON_GAP;
    }
}

// ---- Drawing ----

void Frame(Picture& p, const PlatformRect& r, uint32_t colour, int thickness) {
    for (int t = 0; t < thickness; ++t) {
        p.Fill({r.left + t, r.top + t, r.right - t, r.top + t + 1}, colour);
        p.Fill({r.left + t, r.bottom - t - 1, r.right - t, r.bottom - t}, colour);
        p.Fill({r.left + t, r.top + t, r.left + t + 1, r.bottom - t}, colour);
        p.Fill({r.right - t - 1, r.top + t, r.right - t, r.bottom - t}, colour);
    }
}

// Blends a colour over a pixel by a coverage of 0..16.
void Blend(Picture& p, int x, int y, uint32_t colour, int coverage) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height || coverage <= 0) return;
    uint8_t* px = &p.bgra[(static_cast<size_t>(y) * p.width + x) * 4];
    for (int c = 0; c < 3; ++c) {
        const int top = (colour >> (8 * c)) & 0xFF;
        px[c] = static_cast<uint8_t>((top * coverage + px[c] * (16 - coverage)) / 16);
    }
}

// Fills the shape `inside` (a test of a point in icon coordinates 0..ICON_SIZE) at (x0, y0), its
// edges smoothed by 4 × 4 samples a pixel.
template <class Inside>
void FillShape(Picture& p, int x0, int y0, uint32_t colour, Inside inside) {
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            int coverage = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) coverage += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
            }
            Blend(p, x0 + x, y0 + y, colour, coverage);
        }
    }
}

// A character of the icon, centred on it.
void IconGlyph(Picture& p, int x0, int y0, const char* ch, uint32_t colour, int dy) {
    constexpr int CELL = 22;
    int advance = 0, height = 0;
    RenderGlyph(ch, CELL, 1, 1, &advance, &height);
    const GlyphStyle style{colour, NO_COLOUR, CELL, CELL, 1, 1, 1};
    GlyphCanvas canvas = p.Canvas();
    DrawGlyphOnCanvas(ch, style, 0, x0 + (ICON_SIZE - advance) / 2 + 2, y0 + (ICON_SIZE - CELL) / 2 + dy, canvas);
}

void DrawIcon(Picture& p, BoxIcon icon, int x0, int y0) {
    const double c = ICON_SIZE / 2.0, r = ICON_SIZE / 2.0 - 0.5;
    auto circle = [&](double x, double y) { return (x - c) * (x - c) + (y - c) * (y - c) <= r * r; };
    switch (icon) {
        case BoxIcon::NONE: return;
        case BoxIcon::INFORMATION:
            FillShape(p, x0, y0, 0x1E64C8, circle);
            IconGlyph(p, x0, y0, "i", 0xFFFFFF, 0);
            return;
        case BoxIcon::QUESTION:
            FillShape(p, x0, y0, 0x1E64C8, circle);
            IconGlyph(p, x0, y0, "?", 0xFFFFFF, 0);
            return;
        case BoxIcon::WARNING:
            // A triangle standing on its base, the mark in its lower part.
            FillShape(p, x0, y0, 0xF0B400, [&](double x, double y) {
                const double top = 1.5, bottom = ICON_SIZE - 2.0;
                if (y < top || y > bottom) return false;
                const double half = (y - top) * (c - 0.5) / (bottom - top);
                return std::fabs(x - c) <= half;
            });
            IconGlyph(p, x0, y0, "!", 0x000000, 3);
            return;
        case BoxIcon::ERROR:
            FillShape(p, x0, y0, 0xD03030, circle);
            // A white cross of two bars.
            FillShape(p, x0, y0, 0xFFFFFF, [&](double x, double y) {
                const double u = x - c, v = y - c;
                if (std::fabs(u) > 8 || std::fabs(v) > 8) return false;
                return std::fabs(u - v) <= 2.4 || std::fabs(u + v) <= 2.4;
            });
            return;
    }
}

void DrawButton(Picture& p, const OpenBox& box, size_t i) {
    const BoxButton& b = box.content.buttons[i];
    const PlatformRect& r = box.buttonRects[i];
    const bool sunk = static_cast<int>(i) == box.pressed && box.pressedInside;
    p.Fill(r, sunk ? BUTTON_PRESSED_FACE : BUTTON_FACE);
    if (!b.enabled) {
        Frame(p, r, DISABLED_BORDER, 1);
    } else if (static_cast<int>(i) == box.focused) {
        Frame(p, r, FOCUS_BORDER, 2);
    } else {
        Frame(p, r, BUTTON_BORDER, 1);
    }
    const int width = DrawMenuText(b.label, 0, 0, 0, nullptr);
    GlyphCanvas canvas = p.Canvas();
    DrawMenuText(b.label, r.left + (r.right - r.left - width) / 2, r.top + (BUTTON_HEIGHT - MENU_TEXT_CELL) / 2 - 1,
                 b.enabled ? TEXT_COLOUR : GREY_TEXT_COLOUR, &canvas);
}

// The text's lines from the first one scrolled to, as many as its place holds.
void DrawLines(Picture& p, const OpenBox& box) {
    GlyphCanvas canvas = p.Canvas();
    const int total = static_cast<int>(box.lines.size()), shown = VisibleLines(box);
    for (int i = 0; i < shown && box.scroll + i < total; ++i) {
        DrawMenuText(EscapeAmpersands(box.lines[box.scroll + i]), box.text.left, box.text.top + i * LINE_HEIGHT + 2,
                     TEXT_COLOUR, &canvas);
    }
}

// The framed text area with its scroll bar, the thumb sized by the part of the text shown.
void DrawTextArea(Picture& p, const OpenBox& box) {
    const PlatformRect& area = box.area;
    p.Fill(area, BACKGROUND);
    Frame(p, area, FRAME_COLOUR, 1);
    const PlatformRect bar{area.right - 1 - SCROLL_BAR_WIDTH, area.top + 1, area.right - 1, area.bottom - 1};
    p.Fill(bar, STRIP_COLOUR);
    const int total = static_cast<int>(box.lines.size()), shown = VisibleLines(box);
    if (total > shown) {
        const int length = bar.bottom - bar.top;
        const int top = bar.top + length * box.scroll / total;
        const int bottom = bar.top + length * std::min(box.scroll + shown, total) / total;
        p.Fill({bar.left + 2, top, bar.right - 2, std::max(bottom, top + 8)}, THUMB_COLOUR);
    }
}

void Draw(OpenBox& box) {
    Picture p(box.width, box.height);
    if (box.content.textArea) {
        p.Fill({0, 0, box.width, box.height}, STRIP_COLOUR);
    } else {
        p.Fill({0, 0, box.width, box.height}, BACKGROUND);
        p.Fill({0, box.height - STRIP_HEIGHT, box.width, box.height}, STRIP_COLOUR);
        DrawIcon(p, box.content.icon, MARGIN, MARGIN);
    }
    if (box.scrolled) DrawTextArea(p, box);
    DrawLines(p, box);
    for (size_t i = 0; i < box.content.buttons.size(); ++i) DrawButton(p, box, i);
    p.Present(box.window);
}

// ---- Input ----

bool Inside(const PlatformRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int ButtonAt(const OpenBox& box, int x, int y) {
    for (size_t i = 0; i < box.buttonRects.size(); ++i) {
        if (Inside(box.buttonRects[i], x, y)) return static_cast<int>(i);
    }
    return -1;
}

// The next enabled button from the focused one, stepping by `step` and wrapping.
int NextFocus(const OpenBox& box, int step) {
    const int n = static_cast<int>(box.content.buttons.size());
    for (int k = 1; k <= n; ++k) {
        const int i = ((box.focused + step * k) % n + n) % n;
        if (box.content.buttons[i].enabled) return i;
    }
    return box.focused;
}

void Scroll(OpenBox& box, int lines) {
    const int last = std::max(0, static_cast<int>(box.lines.size()) - VisibleLines(box));
    box.scroll = std::clamp(box.scroll + lines, 0, last);
}

// What a key does: the index of the button it presses, -2 for Esc's answer, else -1 (redrawn
// when it changed the box).
int Key(OpenBox& box, uint8_t vk) {
    switch (vk) {
        case VK_RETURN:
        case VK_SPACE: return box.focused;
        case VK_ESCAPE: return box.content.escapeAnswer ? -2 : -1;
        case VK_LEFT:
        case VK_UP: box.focused = NextFocus(box, -1); return -1;
        case VK_RIGHT:
        case VK_DOWN:
        case VK_TAB: box.focused = NextFocus(box, 1); return -1;
        case VK_PRIOR: Scroll(box, -VisibleLines(box)); return -1;
        case VK_NEXT: Scroll(box, VisibleLines(box)); return -1;
        default:
            for (size_t i = 0; i < box.content.buttons.size(); ++i) {
                if (box.content.buttons[i].enabled && AccessKey(box.content.buttons[i].label) == vk) return static_cast<int>(i);
            }
            return -1;
    }
}

int64_t BoxWindowProc(const WindowMessage& m) {
    // The box closes through its loop only.
    if (m.message == WM_CLOSE || (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0u) == SC_CLOSE)) return 0;
    return DefaultWindowProc(m);
}

bool IsKey(uint32_t message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// Lets go of the held keys the system has up by now: the desktop may report no release of a key it
// let go itself as the box took the keyboard (sdl on X), and the key's next press is the player's.
void ForgetReleasedKeys(uint8_t held[256]) {
    for (int vk = 0; vk < 256; ++vk) {
        bool down = true;
        if ((held[vk] & 0x80) && GetPlatformKeyDown(static_cast<uint8_t>(vk), &down) == 0 && !down) held[vk] = 0;
    }
}

bool IsMouse(uint32_t message) {
    return (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_NCLBUTTONDOWN ||
           message == WM_NCLBUTTONDBLCLK;
}

// Lays the box out to fit the work area with a frame of the given size.
void Fit(OpenBox& box, int frameWidth, int frameHeight) {
    PlatformRect area{};
    if (GetWorkArea(&area) != 0) area = {0, 0, 1 << 14, 1 << 14};
    LayOut(box, area.right - area.left - frameWidth, area.bottom - area.top - frameHeight);
}

// Places the box's outer rectangle centred over window 0's (over the work area without one),
// kept inside the work area; laid out again for the frame the window now has, and drawn when
// that changed its size.
void Place(OpenBox& box) {
    PlatformRect over{};
    const WindowObject* main = g_windows[0];
    const int mainWindow = main ? main->hwnd.load() : 0;
    const bool overMain = mainWindow && IsPlatformWindowVisible(mainWindow) && !IsPlatformWindowIconic(mainWindow) &&
                          GetPlatformWindowRect(mainWindow, &over) == 0;
    PlatformRect area{};
    const bool haveArea = GetWorkArea(&area) == 0;
    if (!overMain && haveArea) over = area;
    GetPlatformFrameSize(box.window, &box.frameWidth, &box.frameHeight);
    const int width = box.width, height = box.height;
    Fit(box, box.frameWidth, box.frameHeight);
    const int outerWidth = box.width + box.frameWidth, outerHeight = box.height + box.frameHeight;
    int x = over.left + (over.right - over.left - outerWidth) / 2;
    int y = over.top + (over.bottom - over.top - outerHeight) / 2;
    if (haveArea) {
        x = std::max(area.left, std::min(x, area.right - outerWidth));
        y = std::max(area.top, std::min(y, area.bottom - outerHeight));
    }
    MovePlatformWindow(box.window, x, y, outerWidth, outerHeight);
    if (box.width != width || box.height != height) Draw(box);
}

// Makes the box's window and shows it, drawn, over window 0; false when it cannot be made. It is
// laid out first for a frame as window 0's, then again for its own once it has one.
bool Open(OpenBox& box) {
    box.focused = box.content.focused;
    int frameWidth = 0, frameHeight = 0;
    if (g_windows[0] && g_windows[0]->hwnd) GetPlatformFrameSize(g_windows[0]->hwnd, &frameWidth, &frameHeight);
    Fit(box, frameWidth, frameHeight);
    box.window = CreatePlatformWindow(box.content.caption.c_str(), 0, 0, box.width, box.height,
                                      WINDOW_FRAMED | WINDOW_NO_TASKBAR, BoxWindowProc);
    if (box.window < 0) return false;
    if (g_windows[0] && g_windows[0]->hwnd) SetPlatformWindowOwner(box.window, g_windows[0]->hwnd);
    Draw(box);
    ShowPlatformWindow(box.window, ShowCommand::SHOW);
    Place(box);
    SetForegroundPlatformWindow(box.window);
    return true;
}

// The box's loop on the window thread: the index of the button pressed, -2 for Esc's answer, -3
// when it gave up, -1 when it could not be shown. A button that does not close the box (the
// error dialog's Edit) is handed to `press`, which returns true to close it.
template <class Press>
int RunBox(const BoxContent& content, bool framesHeld, Press press) {
    const bool quitAtOpen = g_quitRequested.load();
    auto giveUp = [&] { return EndSignalReceived() || (!quitAtOpen && g_quitRequested.load()); };
    // Frames on another thread pause and are waited for (they may be waiting for this thread);
    // frames on this one are below the box.
    const uint8_t suspended = g_suspended.exchange(1);
    std::unique_lock<std::recursive_mutex> frames(g_frameLock, std::defer_lock);
    OpenBox box;
    box.content = content;
    bool quitPosted = false, menusDismissed = false, movieHeld = false;
    int quitCode = 0, result = -3;
    // Keys pressed while the box waits for the frames, taken once it shows; windows closed while
    // it is open, closed after it.
    std::deque<WindowMessage> early;
    std::vector<WindowMessage> closes;
    // The keys down as the box is asked for answer nothing, nor do their repeats, until they are
    // let go: the box takes only keys pressed for it (a held, repeating Enter that pages through
    // the game's text does not answer the quit confirmation).
    uint8_t held[256];
    GetKeyboardSnapshot(held);
    while (!giveUp()) {
        if (!box.window) {
            if (framesHeld || frames.try_lock()) {
                // The frames are held from here: a playing movie waits with them.
                if (g_movieHold && !movieHeld) {
                    g_movieHold(true);
                    movieHeld = true;
                }
                if (!Open(box)) {
                    result = -1;
                    break;
                }
            } else if (!menusDismissed && MenuViewActive()) {
                // A popup on the engine thread holds the frames until the player closes it, and
                // the player's input waits for the box: the popup closes as it would when the box
                // took the focus.
                DismissMenus();
                menusDismissed = true;
            }
        }
        WindowMessage m{};
        if (box.window && !early.empty()) {
            m = early.front();
            early.pop_front();
        } else if (!PeekWindowMessage(&m)) {
            ForgetReleasedKeys(held);
            SleepRealMs(WAIT_SLICE_MS);
            continue;
        }
        if (m.message == WM_QUIT) {
            quitPosted = true;
            quitCode = static_cast<int>(m.wParam);
            continue;
        }
        const bool own = box.window && m.window == box.window;
        if (!own && m.message == WM_CLOSE) {
            // A window the program closes (the game ending while the error dialog of its report
            // is open) stays under the box until it closes.
            closes.push_back(m);
            continue;
        }
        if (!own && !IsKey(m.message)) {
            // The other windows go on being painted and moved; their input and their close
            // button wait for the box.
            const bool close = m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0u) == SC_CLOSE;
            if (!close && !IsMouse(m.message)) DispatchWindowMessage(m);
            // With frames on the engine thread a repaint waits for the next frame, which waits
            // for the box: the box makes it, so that what it uncovers shows the game at once.
            if (framesHeld || frames.owns_lock()) {
                for (WindowObject* w : g_windows) {
                    if (w) ServeRepaintRequest(w);
                }
            }
            continue;
        }
        if (!box.window) {
            early.push_back(m);
            continue;
        }
        int chosen = -1;
        switch (m.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (!(held[static_cast<uint8_t>(m.wParam)] & 0x80)) chosen = Key(box, static_cast<uint8_t>(m.wParam));
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                // Not when the desktop let the key go as window 0 lost the keyboard to the box.
                if (!(m.lParam & KEY_UP_BY_FOCUS_LOSS)) held[static_cast<uint8_t>(m.wParam)] = 0;
                break;
            case WM_SYSCOMMAND:
                if ((m.wParam & 0xFFF0u) == SC_CLOSE && box.content.escapeAnswer) chosen = -2;
                break;
            case WM_LBUTTONDOWN:
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP: {
                const int at = ButtonAt(box, static_cast<int16_t>(LowWord(m.lParam)), static_cast<int16_t>(HighWord(m.lParam)));
                if (m.message == WM_LBUTTONDOWN && at >= 0 && box.content.buttons[at].enabled) {
                    box.pressed = box.focused = at;
                } else if (m.message == WM_LBUTTONUP) {
                    if (box.pressed >= 0 && at == box.pressed) chosen = at;
                    box.pressed = -1;
                }
                box.pressedInside = box.pressed >= 0 && at == box.pressed;
                break;
            }
            case WM_WINDOWPOSCHANGED: {
                // The window manager framed the box after it was placed: placed again for its
                // frame (a move by the user keeps the frame and stays).
                int frameWidth = 0, frameHeight = 0;
                GetPlatformFrameSize(box.window, &frameWidth, &frameHeight);
                if (frameWidth != box.frameWidth || frameHeight != box.frameHeight) Place(box);
                continue;
            }
            case WM_MOUSEWHEEL:
                Scroll(box, -3 * static_cast<int16_t>(HighWord(static_cast<int64_t>(m.wParam))) / WHEEL_DELTA);
                break;
            default: break;
        }
        if (chosen == -2 || (chosen >= 0 && box.content.buttons[chosen].enabled && press(chosen))) {
            result = chosen;
            break;
        }
        if (m.message != WM_KEYUP && m.message != WM_SYSKEYUP) Draw(box);
    }
    if (box.window > 0) DestroyPlatformWindow(box.window);
    if (movieHeld && g_movieHold) g_movieHold(false);
    g_suspended = suspended;
    for (const WindowMessage& close : closes) PostWindowMessage(close.window, close.message, close.wParam, close.lParam);
    if (quitPosted) PostQuitMessage(quitCode);
    return result;
}

// Shows a box on the window thread; a caller on another thread holds the frames (they are its
// own, or they wait for it) and waits for the window thread. -1 when the box cannot be shown.
template <class Press>
int ShowBox(const BoxContent& content, Press press) {
    if (IsWindowThread()) return RunBox(content, false, press);
    int result = -1;
    std::lock_guard<std::recursive_mutex> frames(g_frameLock);
    RunOnMainThread([&] { result = RunBox(content, true, press); });
    return result;
}

int DrawnMessageBox(const char* caption, const char* text, uint32_t type) {
    const BoxContent content = MessageBoxContent(caption, text, type);
    const int chosen = ShowBox(content, [](int) { return true; });
    if (chosen == -1) {
        // Never answered for the player: the caller takes it as a box that failed. One line.
        std::string text = content.text;
        std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        WriteInfoLog("", "A message box could not be shown: %s: %s", content.caption, text);
        return -1;
    }
    if (chosen == -3) return 0;
    return chosen == -2 ? content.escapeAnswer : content.buttons[chosen].answer;
}

int DrawnErrorDialog(const ErrorDialogView& view, void (*onEdit)()) {
    const BoxContent content = ErrorDialogContent(view);
    const int chosen = ShowBox(content, [&](int i) {
        if (content.buttons[i].answer == ERROR_DIALOG_END) return true;
        if (onEdit) onEdit();
        return false;
    });
    return chosen == -1 ? -1 : 0;
}

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

}  // namespace

BoxContent MessageBoxContent(const char* caption, const char* text, uint32_t type) {
    BoxContent content;
    content.caption = caption ? caption : "";
    content.text = text ? text : "";
    switch (type & MSGBOX_ICON_MASK) {
        case MSGBOX_ICONERROR: content.icon = BoxIcon::ERROR; break;
        case MSGBOX_ICONQUESTION: content.icon = BoxIcon::QUESTION; break;
        case MSGBOX_ICONWARNING: content.icon = BoxIcon::WARNING; break;
        case MSGBOX_ICONINFORMATION: content.icon = BoxIcon::INFORMATION; break;
        default: break;
    }
    const std::vector<int> answers = MessageBoxAnswers(type);
    const int defaultAnswer = DefaultMessageBoxAnswer(type);
    for (int answer : answers) {
        const char* label = answer == ANSWER_YES      ? "はい(&Y)"
                            : answer == ANSWER_NO     ? "いいえ(&N)"
                            : answer == ANSWER_CANCEL ? "キャンセル"
                                                      : "OK";
        if (answer == defaultAnswer) content.focused = static_cast<int>(content.buttons.size());
        content.buttons.push_back({Sjis(label), answer, true});
    }
    // Esc and the close button answer Cancel, or OK when it stands alone; Yes and No wait for a
    // button.
    if (std::find(answers.begin(), answers.end(), ANSWER_CANCEL) != answers.end()) {
        content.escapeAnswer = ANSWER_CANCEL;
    } else if (answers.size() == 1) {
        content.escapeAnswer = ANSWER_OK;
    }
    return content;
}

BoxContent ErrorDialogContent(const ErrorDialogView& view) {
    BoxContent content;
    content.caption = view.caption;
    content.text = view.text;
    content.textArea = true;
    if (view.edit != EditButton::ABSENT) {
        content.buttons.push_back({Sjis("編集(&E)"), ERROR_DIALOG_EDIT, view.edit == EditButton::ENABLED});
    }
    content.buttons.push_back({Sjis("終了(&X)"), ERROR_DIALOG_END, true});
    content.focused = view.defaultButton == ERROR_DIALOG_EDIT && view.edit == EditButton::ENABLED ? 0
                                                                                              : static_cast<int>(content.buttons.size()) - 1;
    return content;
}

void InitDrawnBoxes() { g_drawnBoxes = {DrawnMessageBox, DrawnErrorDialog}; }

void ShutdownDrawnBoxes() { g_drawnBoxes = {}; }

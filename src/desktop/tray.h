// The tray icon command #82 and the tray's clicks, which reach window 0's procedure as messages.
#pragma once

#include <cstdint>

struct WindowObject;

constexpr uint32_t WM_TRAY_NOTIFY = 0x40A;  // a tray click, lParam its mouse message
constexpr uint64_t TRAY_ICON_ID = 123;      // wParam of the tray's messages
constexpr int TRAY_ICON_SIDE = 16;          // an icon layer is 16 × 16
constexpr int TRAY_TIP_SIZE = 128;          // 127 bytes of tip and the terminator

// #82: mode (1 show or update, any other value remove), tip text, icon layer path, popup menu
// path, each when given; a named icon layer that does not exist makes the command do nothing.
int CmdTrayIcon();
// Takes the icon off the tray when it is shown (also when window 0 is destroyed).
void RemoveTrayIcon();
bool IsTrayIconShown();
// The tray's message to window 0: a left click brings the window to the front and repaints it; a
// left double click or a right click also asks for the tray's popup menu (set 2) at the cursor.
void OnTrayMessage(WindowObject* w, int64_t mouseMessage);
// The icon shown without an icon layer: 16 × 16 BGRA.
const uint8_t* BuiltInTrayIcon();

void InitTray();
void ShutdownTray();

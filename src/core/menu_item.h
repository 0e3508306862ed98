// The payload of a menu-tree node.
#pragma once

#include <cstdint>

constexpr int MENU_TEXT_SIZE = 261;

struct MenuItem {
    char* text;         // a MENU_TEXT_SIZE-byte buffer; an empty text makes a separator
    uint8_t visible;    // 0 = left out of built menus
    int16_t enabled;    // 0 = greyed
    uint8_t checked;
    int64_t commandId;  // low 32 bits: the identifier sent with the menu command
};

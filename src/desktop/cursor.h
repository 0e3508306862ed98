// The mouse cursor command #55: visibility and automatic hiding, the re-show flags, moving the
// cursor to a game position, the system shapes and a colour cursor made from a layer.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct TreeNode;

// #55: mode (0 hidden, 1 auto-hide, 2 shown), auto-hide delay, the three re-show flags, x, y,
// system shape, hotspot x and y, cursor layer path; each only when given.
int CmdMouseCursor();

// The system shape a script's shape number selects: 0..13 as the script commands number them, the
// nearest shape the system has where it lacks one; any other number the arrow.
CursorShape SystemCursorShape(int64_t shape);

// Makes the layer's picture the cursor with its hotspot. A layer without a picture or a cursor the
// system refuses shows the cursor message box and leaves the current cursor; -1 then (and for a
// null node, without a box), else 0.
int CreateCursorFromLayer(TreeNode* node, int hotX, int hotY);

// The layer commands: #1 creates or changes a layer, #3 deletes one (a group with its subtree),
// #4 reads a property of one into a variable; the frame archive commands (frame_archive.cpp):
// #92 loads an archive and shows one of its frames in a layer, #93 frees it, #94 reads its entry
// count or a header value into a variable.
#pragma once

#include "script/command_numbers.h"
#include "script/commands.h"

struct TreeNode;

// The commands of the layers folder.
extern const FolderCommands g_layerCommands;

int CmdLayerCreate();
int CmdLayerDelete();
int CmdLayerQuery();
int CmdFrameArchive();
int CmdFrameArchiveFree();
int CmdFrameArchiveInfo();

// The leaf layer that a script names (a path normalised against the layer base path); null after
// a report: a missing group on the path (100230) or no such layer (101250 with the command's name
// and the path).
TreeNode* FindNamedLayer(int command, const char* text);
// The layer, leaf or group, that a script names for a picture it takes (a cursor, an icon): null
// when there is none (a missing group on the path is reported, 100230, a missing layer is not);
// *failed when the path could not be normalised (reported).
TreeNode* FindPictureLayer(const char* text, bool* failed);

// Normalises the layer path of argument `id` (empty when absent) against the layer base path;
// 1 for a group path, 0 for a leaf path, -1 after a report.
int LayerPathArg(int id, char* out);


// The layer commands: #1 creates or changes a layer, #3 deletes one (a group with its subtree),
// #4 reads a property of one into a variable.
#pragma once

#include "script/command_numbers.h"
#include "script/commands.h"

// The commands of the layers folder.
extern const FolderCommands g_layerCommands;

int CmdLayerCreate();
int CmdLayerDelete();
int CmdLayerQuery();

// Normalises the layer path of argument `id` (empty when absent) against the layer base path;
// 1 for a group path, 0 for a leaf path, -1 after a report.
int LayerPathArg(int id, char* out);

struct LayerObject;
// The layer (a leaf) that a script's path names for a command: normalised against the layer base
// path, spaces refused; null after a report (a missing group 100230, a missing layer 101250 with
// the command's name and the path).
LayerObject* FindLayerForCommand(int command, const char* path);

#include "shell/host_commands.h"

#include "core/engine.h"
#include "script/args.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/lifecycle.h"

int CmdEnd() {
    if (FetchCommandArgs(12) != 0) return -1;
    if (g_argPos[0] != 0) g_restartOnExit = static_cast<uint8_t>(g_argInt[g_argPos[0]] & 0xFF);
    g_quitRequested.store(true);
    return 0;
}

namespace {
const CommandSlot SHELL_COMMANDS[] = {{12, CmdEnd}, {23, CmdFrameRate}, {35, CmdInputEnable}};
}  // namespace

const FolderCommands g_shellCommands = {"shell", SHELL_COMMANDS};

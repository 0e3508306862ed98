#include "shell/host_commands.h"

#include "core/engine.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/lifecycle.h"

int CmdEnd() {
    if (FetchCommandArgs(CMD_END) != 0) return -1;
    if (HasArg(0)) g_restartOnExit = static_cast<uint8_t>(NumberArg(0) & 0xFF);
    g_quitRequested.store(true);
    return 0;
}

namespace {
const CommandSlot SHELL_COMMANDS[] = {{CMD_END, CmdEnd, "n"}, {CMD_FRAME_RATE, CmdFrameRate, "nn"}, {CMD_INPUT, CmdInputEnable, "n-n"}};
}  // namespace

const FolderCommands g_shellCommands = {"shell", SHELL_COMMANDS};

// The save commands: #69 save, #40 load, #70 discard the cache.
#include <string>

#include "core/errors.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/save_data.h"

namespace {

// The slot of argument id 1: its low 32 bits, 1 to 1024, reported as the range check does.
int SaveSlotArg(int command, uint32_t* slot) {
    int64_t value = g_argInt[g_argPos[1]];
    uint32_t low = static_cast<uint32_t>(value);
    if (low < 1 || low > SAVE_SLOTS) {
        ReportErrorAtF(ERR_ARG_RANGE, 1, CommandName(static_cast<uint32_t>(command)), SaveArgName(command, 1), value, 1,
                       SAVE_SLOTS);
        return -1;
    }
    *slot = low;
    return 0;
}

}  // namespace

int CmdSaveData() {
    if (FetchCommandArgs(CMD_SAVE_DATA) != 0) return -1;
    const char* commandName = CommandName(CMD_SAVE_DATA);
    std::string fileName;
    if (g_argPos[0] != 0) {
        fileName = g_argStr[g_argPos[0]];
        if (PrepareSaveFileName(CMD_SAVE_DATA, &fileName) != 0) return -1;
    }
    if (g_argPos[1] != 0) {
        uint32_t slot = 0;
        if (SaveSlotArg(CMD_SAVE_DATA, &slot) != 0) return -1;
        if (!SaveCache[slot - 1].empty()) {
            ReportErrorAtF(ERR_SAVE_SLOT_CACHED, 1, commandName, SaveArgName(CMD_SAVE_DATA, 1), slot);
            return -1;
        }
        // Without a variable (id 2) there is nothing to cache.
        int p = g_argPos[2];
        if (p != 0 && BuildSaveRecord(static_cast<int>(slot - 1), static_cast<uint32_t>(g_argVar[p]), g_argElem[p],
                                      g_argIsRef[p]) != 0) {
            return -1;
        }
    }
    if (g_argPos[0] == 0) return 0;
    if (WriteSaveFile(CMD_SAVE_DATA, fileName) != 0) return -1;
    FreeSaveCache(-1);
    return 0;
}

int CmdLoadData() {
    if (FetchCommandArgs(CMD_LOAD_DATA) != 0) return -1;
    std::string fileName;
    if (g_argPos[0] != 0) {
        fileName = g_argStr[g_argPos[0]];
        if (PrepareSaveFileName(CMD_LOAD_DATA, &fileName) != 0) return -1;
    } else {
        ReportErrorAtF(ERR_SAVE_OPEN, 1, CommandName(CMD_LOAD_DATA), SaveArgName(CMD_LOAD_DATA, 0), "");
        return -1;
    }
    if (g_argPos[1] == 0) {
        ReportErrorAtF(ERR_SAVE_SLOT_EMPTY, 1, CommandName(CMD_LOAD_DATA), SaveArgName(CMD_LOAD_DATA, 1));
        return -1;
    }
    uint32_t slot = 0;
    if (SaveSlotArg(CMD_LOAD_DATA, &slot) != 0) return -1;
    int p = g_argPos[2];
    if (p == 0) return 0;  // no variable to restore into
    return LoadSaveSlot(CMD_LOAD_DATA, fileName, slot, static_cast<uint32_t>(g_argVar[p]), g_argElem[p],
                        g_argIsRef[p]) == 0
               ? 0
               : -1;
}

int CmdFlushSaveCache() {
    if (FetchCommandArgs(CMD_FLUSH_SAVE_CACHE) != 0) return -1;
    FreeSaveCache(-1);
    return 0;
}

// The save commands: #69 save, #40 load, #70 discard the cache.
#include "script/args.h"
#include "script/save_data.h"

int CmdSaveData() { return FetchCommandArgs(CMD_SAVE_DATA) != 0 ? -1 : SaveDataFromArgs(); }

int CmdLoadData() { return FetchCommandArgs(CMD_LOAD_DATA) != 0 ? -1 : LoadDataFromArgs(); }

int CmdFlushSaveCache() {
    if (FetchCommandArgs(CMD_FLUSH_SAVE_CACHE) != 0) return -1;
    FreeSaveCache(-1);
    return 0;
}

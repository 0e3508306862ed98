// Until the engine's values are connected, every system variable reads as unset and accepts no
// write.
#include "script/system_variables.h"

#include "core/errors.h"

int64_t GetSystemVarInt(uint32_t, int64_t) { return 0; }
double GetSystemVarFloat(uint32_t, int64_t) { return 0.0; }
void GetSystemVarString(uint32_t, int64_t, char* out) { out[0] = '\0'; }

int SetSystemVarInt(uint32_t, int64_t, int64_t) {
    ReportErrorAt(ERR_SYSTEM_VAR_READ_ONLY, 1);
    return -1;
}
int SetSystemVarString(uint32_t, int64_t, const char*) {
    ReportErrorAt(ERR_SYSTEM_VAR_READ_ONLY, 1);
    return -1;
}

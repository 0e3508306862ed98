/*
 * Reports physical memory from sysinfo: the total, the available amount counted as free plus
 * buffer memory, and the percentage in use. Every field stays zero when sysinfo fails or reports
 * no memory.
 */
#include <sys/sysinfo.h>

#include "platform/platform.h"

MemoryStatus GetMemoryStatus() {
    MemoryStatus status{};
    struct sysinfo info{};
    if (sysinfo(&info) != 0 || info.totalram == 0) return status;
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    status.totalBytes = uint64_t{info.totalram} * unit;
    status.availableBytes = (uint64_t{info.freeram} + uint64_t{info.bufferram}) * unit;
    if (status.availableBytes > status.totalBytes) status.availableBytes = status.totalBytes;
    status.loadPercent = static_cast<uint32_t>(100 - status.availableBytes * 100 / status.totalBytes);
    return status;
}

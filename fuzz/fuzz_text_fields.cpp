// Text and CSV files as the text-file commands read them: any bytes split into fields. Every
// field must lie inside the data (or be the line element "\r"), and the scan must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/host_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    size_t fields = 0;
    ScanTextFields(data, size, [&](std::string_view field) {
        const bool inside = field.data() >= begin && field.data() + field.size() <= begin + size;
        if (!inside && field != "\r") std::abort();
        ++fields;
    });
    // At most one field per comma and two per line end.
    if (fields > 2 * size) std::abort();
    return 0;
}

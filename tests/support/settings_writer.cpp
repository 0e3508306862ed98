/*
 * Packs the given u32 fields in order into a user-settings image.
 */
#include "support/settings_writer.h"

#include "support/binary_writer.h"

std::string MakeUserSettingsImage(const std::vector<uint32_t>& fields) {
    BinaryWriter w;
    for (uint32_t f : fields) w.U32(f);
    return w.Data();
}

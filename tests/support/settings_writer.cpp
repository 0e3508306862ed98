#include "support/settings_writer.h"

#include <algorithm>

#include "support/binary_writer.h"

std::string MakeUserSettingsImage(const std::vector<uint32_t>& fields) {
    BinaryWriter w;
    for (uint32_t f : fields) w.U32(f);
    return w.Data();
}

std::string MakeProjectSettingsImage(const ProjectSettingsFixture& s) {
    BinaryWriter w;
    w.Zeros(16).U32(s.width).U32(s.height).U32(s.shown);
    w.Bytes(s.imageExtOrder.substr(0, 8)).Zeros(8 - std::min<size_t>(8, s.imageExtOrder.size()));
    w.Bytes(s.soundExtOrder.substr(0, 4)).Zeros(4 - std::min<size_t>(4, s.soundExtOrder.size()));
    w.U32(static_cast<uint32_t>(s.engineThread)).U32(s.debug).U32(s.sound).U32(s.resizable).U32(s.framed);
    w.Zeros(4);
    w.U16(static_cast<uint16_t>(s.titleLength < 0 ? s.title.size() : static_cast<size_t>(s.titleLength)));
    w.Bytes(s.title);
    return w.Data();
}

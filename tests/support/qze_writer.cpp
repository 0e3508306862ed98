/*
 * Builds a qze image: an eight-byte tag, a record count, a zero word, then each record's u32 code
 * and text.
 */
#include "support/qze_writer.h"

#include "support/binary_writer.h"

std::string MakeQzeImage(const std::vector<std::pair<int, std::string>>& records, int declaredCount) {
    BinaryWriter w;
    w.Bytes("QZE00000");
    // A negative declaredCount writes the real count.
    w.U32(declaredCount < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(declaredCount));
    w.U32(0);
    for (const auto& [code, text] : records) w.U32(static_cast<uint32_t>(code)).Text(text);
    return w.Data();
}

/*
 * Appends expression records to one byte buffer. Each helper encodes its payload and passes it to
 * Record, which writes the opcode, then the payload length, then the payload.
 */
#include "support/expr_builder.h"

#include <cstring>

// Example: I(3) appends 'I', the length 4 as two bytes, then the four bytes of 3, seven bytes in
// all.
Expr& Expr::Record(uint8_t opcode, std::string_view payload) {
    m_bytes.U8(opcode).U16(static_cast<uint16_t>(payload.size())).Bytes(payload);
    return *this;
}

Expr& Expr::B(int8_t v) { return Record('B', BinaryWriter().U8(static_cast<uint8_t>(v)).Data()); }
Expr& Expr::W(int16_t v) { return Record('W', BinaryWriter().U16(static_cast<uint16_t>(v)).Data()); }
Expr& Expr::I(int32_t v) { return Record('I', BinaryWriter().U32(static_cast<uint32_t>(v)).Data()); }
Expr& Expr::L(int64_t v) { return Record('L', BinaryWriter().U64(static_cast<uint64_t>(v)).Data()); }

Expr& Expr::F(double v) {
    uint64_t bits;
    // The payload is the double's bit pattern, so NaN payloads and -0.0 pass through unchanged.
    std::memcpy(&bits, &v, sizeof bits);
    return Record('F', BinaryWriter().U64(bits).Data());
}

Expr& Expr::M(std::string_view raw, char quote) {
    std::string payload(1, quote);
    payload.append(raw);
    payload.push_back(quote);
    return Record('M', payload);
}

Expr& Expr::Var(char opcode, uint16_t variable, char sigil) {
    // The payload is the sigil byte followed by the two-byte variable number.
    return Record(static_cast<uint8_t>(opcode), BinaryWriter().U8(static_cast<uint8_t>(sigil)).U16(variable).Data());
}

Expr& Expr::Then(const Expr& other) {
    m_bytes.Bytes(other.Bytes());
    return *this;
}

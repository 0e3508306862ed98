// Little-endian byte image builder for the fixture writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class BinaryWriter {
public:
    // Each value is appended one byte at a time, low byte first; the wider writers split into
    // halves and recurse, so U32(0x11223344) appends 44 33 22 11.
    BinaryWriter& U8(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); return *this; }
    BinaryWriter& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    BinaryWriter& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    BinaryWriter& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    BinaryWriter& Bytes(std::string_view b) { m_bytes.append(b); return *this; }
    // Text followed by its terminating NUL.
    BinaryWriter& Text(std::string_view t) { m_bytes.append(t); return U8(0); }
    BinaryWriter& Zeros(size_t n) { m_bytes.append(n, '\0'); return *this; }
    size_t Size() const { return m_bytes.size(); }
    const std::string& Data() const { return m_bytes; }
    // Returns the buffer itself, so bytes changed through it are what later appends extend and
    // what Data returns.
    std::string& Data() { return m_bytes; }

private:
    std::string m_bytes;
};

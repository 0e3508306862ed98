// Builds expression bytecode, each record [opcode u8][payload length u16 LE][payload], so that a
// test writes an expression in one line: Expr().H(1000).I(3).Op('*').
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/binary_writer.h"

class Expr {
public:
    // Any record, for malformed ones too.
    Expr& Record(uint8_t opcode, std::string_view payload);
    // An operator or other record without payload: + - * / % = ! > < Z S A O ^ & | R s i , )
    Expr& Op(char opcode) { return Record(static_cast<uint8_t>(opcode), {}); }
    Expr& B(int8_t v);
    Expr& W(int16_t v);
    Expr& I(int32_t v);
    Expr& L(int64_t v);
    Expr& F(double v);
    // A string literal: the quote, the raw bytes (escapes as written), the quote.
    Expr& M(std::string_view raw, char quote = '"');
    Expr& H(uint16_t variable, char sigil = '`') { return Var('H', variable, sigil); }
    Expr& V(uint16_t variable, char sigil = '`') { return Var('V', variable, sigil); }
    Expr& Ref(uint16_t variable, char sigil = '`') { return Var('v', variable, sigil); }
    Expr& Close() { return Op(')'); }
    Expr& Then(const Expr& other);

    const std::string& Bytes() const { return m_bytes.Data(); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_bytes.Data().data()); }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.Size()); }

private:
    Expr& Var(char opcode, uint16_t variable, char sigil);
    BinaryWriter m_bytes;
};

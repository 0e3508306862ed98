/*
 * Serialises each compiled file into a byte string. Every Make*Image function is built on
 * little-endian integer writers and zero-terminated texts, and writes its own magic text before
 * any count or data. Functions that take a declared count use it in place of the real count, so a
 * header can deliberately disagree with its records. Script images XOR each section with
 * g_scriptKey, and label tables are grouped into buckets by the top byte of each name's CRC-32.
 * The Expr* helpers build the expression records used in a script's expression data and in a
 * string variable's initial value.
 */
#include "qzasm/formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/pack.h"
#include "core/sjis.h"

namespace {

void PutU8(std::string* out, uint8_t v) { out->push_back(static_cast<char>(v)); }
// Low byte first. Example: 0x1234 is written as the bytes 34 12; PutU32 and PutU64 build on this
// in the same order.
void PutU16(std::string* out, uint16_t v) {
    PutU8(out, static_cast<uint8_t>(v));
    PutU8(out, static_cast<uint8_t>(v >> 8));
}
void PutU32(std::string* out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}
void PutU64(std::string* out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutText(std::string* out, const std::string& text) {
    out->append(text);
    PutU8(out, 0);
}
// A negative declared count means "use the real count". The real count is cut to 32 bits.
uint32_t Count(size_t actual, int declared) {
    return declared < 0 ? static_cast<uint32_t>(actual) : static_cast<uint32_t>(declared);
}

}  // namespace

// Layout: "QZE00000", a u32 count, a u32 zero, then for each record a u32 code and its
// zero-terminated text.
std::string MakeQzeImage(const std::vector<std::pair<int, std::string>>& records, int declaredCount) {
    std::string out = "QZE00000";
    PutU32(&out, Count(records.size(), declaredCount));
    PutU32(&out, 0);
    for (const auto& [code, text] : records) {
        PutU32(&out, static_cast<uint32_t>(code));
        PutText(&out, text);
    }
    return out;
}

std::string MakeQzcImage(const std::vector<CommandEntry>& commands, int declaredCount) {
    std::string out = "QZC00000";
    PutU32(&out, Count(commands.size(), declaredCount));
    PutU32(&out, 0);
    for (const CommandEntry& command : commands) {
        PutText(&out, command.name);
        // The argument count is stored in one byte. The largest canonical entry, optionflags, has
        // 96 arguments.
        PutU8(&out, static_cast<uint8_t>(command.args.size()));
        for (const ArgDecl& arg : command.args) {
            PutText(&out, arg.name);
            PutU8(&out, arg.type);
            PutU8(&out, arg.check);
        }
    }
    // The standard library's messages for the error numbers 0..36, in the C locale.
    for (int e = 0; e < 37; ++e) PutText(&out, e == 0 ? "No error" : std::strerror(e));
    // The key map: key position p reads key code p.
    for (int p = 0; p < 256; ++p) PutU8(&out, static_cast<uint8_t>(p));
    return out;
}

// A fixed 16-byte file: the magic "QZT0" followed by three u32 values.
std::string MakeQztImage(uint32_t version, uint32_t highestVariable, uint32_t systemValue72) {
    std::string out = "QZT0";
    PutU32(&out, version);
    PutU32(&out, highestVariable);
    PutU32(&out, systemValue72);
    return out;
}

// Each name is stored as a u32 number, a u32 byte length, the bytes, and then 16 zero bytes that
// the length does not count. Example: "main" takes 4 + 4 + 4 + 16 = 28 bytes.
std::string MakeQztListImage(const std::vector<ScriptName>& names, int declaredCount) {
    std::string out = "QZTLIST0";
    PutU32(&out, Count(names.size(), declaredCount));
    for (const ScriptName& entry : names) {
        PutU32(&out, entry.number);
        PutU32(&out, static_cast<uint32_t>(entry.name.size()));
        out.append(entry.name);
        out.append(16, '\0');
    }
    return out;
}

// The variable count is a u16. Each record holds the scope, script, number, type, a one-byte
// dimension count and a u32 per dimension, then a value chosen by type. Type 3 gets a u16 length
// and the expression bytes, type 2 gets the raw double bits, and every other type gets intValue as
// 64 bits.
std::string MakeQzvImage(const std::vector<VariableDecl>& variables) {
    std::string out = "QZV00000";
    PutU16(&out, static_cast<uint16_t>(variables.size()));
    for (const VariableDecl& v : variables) {
        PutU8(&out, v.scope);
        PutU16(&out, v.script);
        PutU16(&out, v.number);
        PutU8(&out, v.type);
        PutU8(&out, static_cast<uint8_t>(v.dims.size()));
        for (uint32_t d : v.dims) PutU32(&out, d);
        if (v.type == 3) {
            PutU16(&out, static_cast<uint16_t>(v.stringExpr.size()));
            out.append(v.stringExpr);
        } else if (v.type == 2) {
            uint64_t bits;
            // memcpy copies the double's IEEE bits into the integer without breaking aliasing
            // rules.
            std::memcpy(&bits, &v.floatValue, 8);
            PutU64(&out, bits);
        } else {
            PutU64(&out, static_cast<uint64_t>(v.intValue));
        }
    }
    return out;
}

// The labels are taken by value because they are sorted here. stable_sort keeps labels that share
// a top byte in the order they were given.
std::string MakeQzlImage(std::vector<LabelDecl> labels) {
    auto topByte = [](const LabelDecl& label) { return Crc32(label.name.data(), label.name.size()) >> 24; };
    std::stable_sort(labels.begin(), labels.end(),
                     [&](const LabelDecl& a, const LabelDecl& b) { return topByte(a) < topByte(b); });
    std::string out = "QZL00000";
    PutU32(&out, static_cast<uint32_t>(labels.size()));
    // Each bucket starts at its first label, or where the next bucket's labels begin.
    size_t next = 0;
    // Writes 256 u32 starts: start[b] is the index of the first label whose top byte is at least
    // b. Bucket b then runs to start[b+1], or to the label count for bucket 255. Example: for
    // sorted top bytes [3, 3, 7], buckets 0 to 3 start at 0, buckets 4 to 7 at 2, and buckets 8 to
    // 255 at 3.
    for (uint32_t b = 0; b < 256; ++b) {
        while (next < labels.size() && topByte(labels[next]) < b) ++next;
        PutU32(&out, static_cast<uint32_t>(next));
    }
    // Each label is stored as a one-byte name length, the name, its full CRC-32, pc, script, and
    // the two depth bytes.
    for (const LabelDecl& label : labels) {
        PutU8(&out, static_cast<uint8_t>(label.name.size()));
        out.append(label.name);
        PutU32(&out, Crc32(label.name.data(), label.name.size()));
        PutU32(&out, label.pc);
        PutU16(&out, label.script);
        PutU8(&out, label.ifDepth);
        PutU8(&out, label.loopDepth);
    }
    return out;
}

// Section 0 holds 4 bytes per instruction: command, argument count and a u16 zero. Section 1 holds
// 12 bytes per argument, section 2 the expression data, and section 3 one u32 source line per
// instruction. The header is the magic, the instruction count, the four section sizes and a u32
// zero.
std::string MakeScriptImage(const ScriptCode& script) {
    std::string sections[4];
    for (const Instruction& instruction : script.code) {
        PutU8(&sections[0], instruction.command);
        PutU8(&sections[0], static_cast<uint8_t>(instruction.args.size()));
        PutU16(&sections[0], 0);
        for (const ArgRecord& arg : instruction.args) {
            PutU8(&sections[1], arg.id);
            PutU8(&sections[1], 0);
            PutU8(&sections[1], arg.kind);
            PutU8(&sections[1], arg.op);
            PutU32(&sections[1], arg.length);
            PutU32(&sections[1], arg.offset);
        }
        PutU32(&sections[3], instruction.line);
    }
    sections[2] = script.exprData;
    std::string out = "QZT00000";
    PutU32(&out, static_cast<uint32_t>(script.code.size()));
    for (const std::string& section : sections) PutU32(&out, static_cast<uint32_t>(section.size()));
    PutU32(&out, 0);
    // Called before g_scriptKey is read below.
    InitScrambleTables();
    for (const std::string& section : sections) {
        for (size_t i = 0; i < section.size(); ++i) {
            // The index i restarts at 0 for each section, so every section is unscrambled from its
            // own first byte with key bytes 0 to 3 in turn.
            out.push_back(static_cast<char>(static_cast<uint8_t>(section[i]) ^ g_scriptKey[i & 3]));
        }
    }
    return out;
}

std::string ScriptFileName(uint32_t number) {
    char name[32];
    // The number is zero-padded to five digits: 1 gives "qzt00001.qzb". A number above 99999 gives
    // more digits.
    std::snprintf(name, sizeof name, "qzt%05u.qzb", number);
    return name;
}

// The payload length is a u16, so a longer payload's count is cut to 16 bits.
std::string ExprRecord(char opcode, const std::string& payload) {
    std::string out(1, opcode);
    PutU16(&out, static_cast<uint16_t>(payload.size()));
    out.append(payload);
    return out;
}

// Uses the smallest signed width that holds the value. Example: 100 gives B 64, 300 gives W 2C 01,
// and 70000 gives I. Negative values are stored in two's complement, so -1 gives B FF.
std::string ExprInt(int64_t value) {
    std::string payload;
    if (value >= INT8_MIN && value <= INT8_MAX) {
        PutU8(&payload, static_cast<uint8_t>(value));
        return ExprRecord('B', payload);
    }
    if (value >= INT16_MIN && value <= INT16_MAX) {
        PutU16(&payload, static_cast<uint16_t>(value));
        return ExprRecord('W', payload);
    }
    if (value >= INT32_MIN && value <= INT32_MAX) {
        PutU32(&payload, static_cast<uint32_t>(value));
        return ExprRecord('I', payload);
    }
    PutU64(&payload, static_cast<uint64_t>(value));
    return ExprRecord('L', payload);
}

std::string ExprFloat(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::string payload;
    PutU64(&payload, bits);
    return ExprRecord('F', payload);
}

std::string ExprString(const std::string& text) {
    // The literal ends at the first quote byte outside a double-byte character, so the quote is
    // one that the text does not hold.
    auto holds = [&](char quote) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (IsSjisLead(static_cast<uint8_t>(text[i]))) {
                ++i;
            } else if (text[i] == quote) {
                return true;
            }
        }
        return false;
    };
    // The candidate quotes are tried in order, and the first one the text lacks is used. Example:
    // for the text `say "hi"` the quote is the single quote. When the text holds all seven, '"'
    // stays.
    char quote = '"';
    for (char candidate : std::string("\"'`|#~^")) {
        if (!holds(candidate)) {
            quote = candidate;
            break;
        }
    }
    return ExprRecord('M', quote + text + quote);
}

// The payload is a zero byte followed by the u16 number. Example: number 5 gives the payload 00 05
// 00.
std::string ExprVariable(char opcode, uint16_t number) {
    std::string payload;
    PutU8(&payload, 0);
    PutU16(&payload, number);
    return ExprRecord(opcode, payload);
}

// Sixteen zero bytes come first, then width, height and shown. Next come the image order, cut or
// zero-padded to 8 bytes, and the sound order, cut or padded to 4. Six u32 flags follow, the last
// always 0, then a u16 title length and the title: 66 bytes before the title. A titleLength of 0
// or more is stored as given, even when it differs from the title.
std::string MakeProjectSettingsImage(const ProjectSettings& s) {
    std::string out(16, '\0');
    PutU32(&out, s.width);
    PutU32(&out, s.height);
    PutU32(&out, s.shown);
    std::string images = s.imageExtOrder.substr(0, 8);
    std::string sounds = s.soundExtOrder.substr(0, 4);
    out += images + std::string(8 - images.size(), '\0');
    out += sounds + std::string(4 - sounds.size(), '\0');
    for (uint32_t v : {static_cast<uint32_t>(s.engineThread), s.debug, s.sound, s.resizable, s.framed, 0u}) PutU32(&out, v);
    size_t length = s.titleLength < 0 ? s.title.size() : static_cast<size_t>(s.titleLength);
    PutU16(&out, static_cast<uint16_t>(length));
    return out + s.title;
}

std::string MakeLinkRecords(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    for (const auto& [name, data] : files) {
        // The length counts the terminating zero. Example: "qzbin\qzc.qzb" is 13 characters, so 14
        // is stored.
        PutU32(&out, static_cast<uint32_t>(name.size() + 1));
        PutText(&out, name);
        PutU32(&out, static_cast<uint32_t>(data.size()));
        out.append(data);
    }
    return out;
}

// Commands over whole variables: #84 converts between numbers and texts, cuts, removes and
// converts characters of strings, and resizes, inserts into and deletes from one-dimensional
// arrays; #85 answers questions about a variable (type, dimensions, character width and count,
// the position of a value).
#include "script/var_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/commands.h"
#include "script/evaluator.h"
#include "script/text_edit.h"
#include "script/value_operators.h"
#include "script/variables.h"

namespace {

// A variable element named by an argument; variable 0, element 0 when the argument is absent.
struct VarRef {
    uint32_t number;
    int64_t element;
    // False marks an absent argument; CutText uses it to choose where the result goes, and
    // ConvertText refuses without it.
    bool given;
    // Looks the record up on every call, so the type is the variable's current one; a number
    // without a record gives VAR_NONE.
    VarType Type() const {
        const VariableRecord* v = FindVariable(number);
        return v ? static_cast<VarType>(v->type) : VAR_NONE;
    }
};

// An absent argument gives variable 0, element 0 and given false, so callers that need to know
// whether a variable was named test `given`, not the number.
VarRef ArgVariable(int id) {
    ArgVarRef ref = VarRefArg(id);
    if (!ref.present) return {0, 0, false};
    return {static_cast<uint32_t>(ref.variable), ref.element, true};
}

// Returns -1 after the report, so a refusing command can end with return Refuse(...).
int Refuse(int code) {
    ReportErrorAt(code, 1);
    return -1;
}

// A message box without the end flag: the thread stops for this frame and resumes after the
// command.
int RefuseWithBox(const char* utf8) {
    // The UTF-8 message is converted to CP932 before it is shown, and it is passed through "%s" so
    // its characters are never read as format directives.
    std::string text = Utf8ToCp932(utf8);
    ErrorBox(nullptr, "%s", text);
    return -1;
}

// The text of a string variable's element; null (after reporting 108220) for any other variable
// or an element outside it.
const char* StringOf(const VarRef& ref) {
    const char* text = ref.Type() == VAR_STRING ? FetchVarString(ref.number, ref.element) : nullptr;
    if (!text) ReportErrorAt(ERR_NOT_A_STRING_VARIABLE, 1);
    return text;
}

int StoreText(const VarRef& ref, const std::string& text) {
    return SetStringElement(ref.number, ref.element, text.data(), text.size()) == 0 ? 0 : -1;
}

int Convert(const VarRef& a, const VarRef& b) {
    VarType ta = a.Type();
    VarType tb = b.Type();
    bool numericA = ta == VAR_INT || ta == VAR_FLOAT;
    bool numericB = tb == VAR_INT || tb == VAR_FLOAT;
    // Examples: an int A with a float B is refused because both are numeric; two string variables
    // are refused because their types match; an int A with a string B passes.
    if ((numericA && numericB) || ta == tb || ta == VAR_NONE) return Refuse(ERR_CONVERSION_TYPES);
    if (ta == VAR_INT) {
        // The integer is written in decimal, e.g. -42 becomes "-42".
        return StoreStringVar(b.number, b.element, std::to_string(FetchVarInt(a.number, a.element)).c_str()) == 0 ? 0 : -1;
    }
    if (ta == VAR_FLOAT) {
        // Large enough for "%f" of every double.
        char text[512];
        // "%f" writes six decimals, e.g. 1.5 becomes "1.500000".
        std::snprintf(text, sizeof text, "%f", FetchVarFloat(a.number, a.element));
        return StoreStringVar(b.number, b.element, text) == 0 ? 0 : -1;
    }
    const char* text = StringOf(a);
    if (!text) return -1;
    bool fraction = false;
    int64_t intValue = 0;
    double floatValue = 0.0;
    if (ParseNumberText(text, &fraction, &intValue, &floatValue) != 0) return Refuse(ERR_NOT_A_NUMBER_TEXT);
    // The fraction flag from the parse picks which parsed value is stored and which store function
    // B receives.
    int stored = fraction ? StoreVarFloat(b.number, b.element, floatValue) : StoreVarInt(b.number, b.element, intValue);
    return stored == 0 ? 0 : -1;
}

// Substring (removal false) or removal of the characters start (id 4) and count (id 5) of A,
// into B when given, else back into A.
int CutText(const VarRef& a, const VarRef& b, bool removal) {
    // Both checks come before anything is read. Without B, the result is written back into A.
    if (a.Type() != VAR_STRING || (b.given && b.Type() != VAR_STRING)) return Refuse(ERR_NOT_A_STRING_VARIABLE);
    const char* source = StringOf(a);
    if (!source) return -1;
    // The text is copied first because the result may be stored into the same element A it was
    // read from.
    std::string text(source);
    size_t begin = 0;
    size_t end = 0;
    // Start comes from argument 4 and count from argument 5. The return value -1 maps to a start
    // error and -2 to a count error; begin and end are then used as byte offsets into text.
    int found = FindSjisRange(text, NumberArg(4), NumberArg(5), &begin, &end);
    if (found == -1) return Refuse(removal ? ERR_REMOVAL_START : ERR_SUBSTRING_START);
    if (found == -2) return Refuse(removal ? ERR_REMOVAL_COUNT : ERR_SUBSTRING_COUNT);
    // Example: for "abcdef" with begin 1 and end 3, a substring gives "bc" and a removal gives
    // "adef".
    std::string result = removal ? text.substr(0, begin) + text.substr(end) : text.substr(begin, end - begin);
    return StoreText(b.given ? b : a, result);
}

// A width or case conversion of A's text into B.
int ConvertText(const VarRef& a, const VarRef& b, std::string (*convert)(std::string_view)) {
    // The destination is required, because a conversion never writes back into A.
    if (!b.given) return Refuse(ERR_WRONG_VALUE_KIND);
    if (a.Type() != VAR_STRING || b.Type() != VAR_STRING) return Refuse(ERR_NOT_A_STRING_VARIABLE);
    const char* text = StringOf(a);
    if (!text) return -1;
    return StoreText(b, convert(text));
}

// Copies element `from` of a one-dimensional variable into element `to`.
void CopyElement(const VarRef& a, VarType type, int64_t from, int64_t to) {
    // A null string element is copied as ""; types other than integer, float and string copy
    // nothing.
    switch (type) {
    case VAR_INT: StoreVarInt(a.number, to, FetchVarInt(a.number, from)); break;
    case VAR_FLOAT: StoreVarFloat(a.number, to, FetchVarFloat(a.number, from)); break;
    case VAR_STRING: {
        const char* text = FetchVarString(a.number, from);
        StoreStringVar(a.number, to, text ? text : "");
        break;
    }
    default: break;
    }
}

void EmptyElement(const VarRef& a, VarType type, int64_t element) {
    switch (type) {
    case VAR_INT: StoreVarInt(a.number, element, 0); break;
    case VAR_FLOAT: StoreVarFloat(a.number, element, 0.0); break;
    case VAR_STRING: StoreStringVar(a.number, element, ""); break;
    default: break;
    }
}

int Resize(const VarRef& a) {
    VariableRecord* v = FindVariable(a.number);
    if (!v || v->dimCount != 1) return RefuseWithBox("配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
    // The new length applies argument 11's operator to the current length. Example: with length
    // 10, add 5 gives 15, set 3 gives 3, and divide by 0 keeps 10, which then returns as
    // unchanged.
    int64_t length = ApplyValueOperator(ArgOperator(11), v->dims[0], NumberArg(11));
    if (length < 1) return RefuseWithBox("変更後の配列サイズが不正です。");
    // An equal length returns without reallocating; any other length goes to ResizeVarStorage,
    // which does its own range checks.
    if (length == static_cast<int64_t>(v->dims[0])) return 0;
    return ResizeVarStorage(a.number, length);
}

// Insert (id 12) or delete (id 13) at a position of a one-dimensional array; the length stays.
int InsertOrDelete(const VarRef& a, bool insert) {
    const VariableRecord* v = FindVariable(a.number);
    if (!v || v->dimCount != 1) {
        return RefuseWithBox(insert ? "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
                                    : "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
    }
    const VarType type = static_cast<VarType>(v->type);
    const int64_t n = v->count;
    // The position is clamped at 0 but not above. A position past the end skips the copy loop and
    // only the last element is emptied.
    const int64_t p = std::max<int64_t>(NumberArg(insert ? 12 : 13), 0);
    if (insert) {
        // The copy runs from the end so each element is read before it is overwritten. Example:
        // with n 5 and p 1, elements 3→4, 2→3 and 1→2 are copied, then element 1 is emptied; the
        // old last element is lost.
        for (int64_t i = n - 1; i > p; --i) CopyElement(a, type, i - 1, i);
        EmptyElement(a, type, std::min(p, n - 1));
    } else {
        // Example: with n 5 and p 1, elements 2→1, 3→2 and 4→3 are copied, then element 4 is
        // emptied.
        for (int64_t i = p; i < n - 1; ++i) CopyElement(a, type, i + 1, i);
        EmptyElement(a, type, n - 1);
    }
    return 0;
}

// The index of the first element from `start` on that equals the searched value, or -1.
int64_t Search(const VarRef& a) {
    const VariableRecord* v = FindVariable(a.number);
    if (!v || v->type < VAR_INT || v->type > VAR_STRING) return 0;
    const int64_t n = v->dims[0];
    // The search starts at argument 18, clamped at 0, and stops before dims[0]. Arguments 15, 16
    // and 17 are fetched again on each pass.
    for (int64_t i = std::max<int64_t>(NumberArg(18), 0); i < n; ++i) {
        bool equal = false;
        if (v->type == VAR_INT) {
            equal = FetchVarInt(a.number, i) == NumberArg(15);
        } else if (v->type == VAR_FLOAT) {
            double wanted = RawArgAsFloat(16);
            equal = FetchVarFloat(a.number, i) == wanted;
        } else {
            const char* text = FetchVarString(a.number, i);
            // A null string element never matches.
            equal = text && std::strcmp(text, StringArg(17)) == 0;
        }
        if (equal) return i;
    }
    return -1;
}
}  // namespace

int ResizeVarStorage(uint32_t number, int64_t length) {
    VariableRecord* v = FindVariable(number);
    if (!v || v->dimCount != 1) return -1;
    if (length < 1) {
        ReportErrorAt(ERR_BAD_DIMENSION, 1);
        return -1;
    }
    if (length > MAX_ELEMENTS) {
        ReportErrorAtF(ERR_TOO_MANY_ELEMENTS, 1, MAX_ELEMENTS);
        return -1;
    }
    // Growing copies every old element and shrinking copies the first `length`. Example: count 8
    // to length 5 keeps elements 0..4.
    const int64_t kept = std::min<int64_t>(v->count, length);
    const size_t size = static_cast<size_t>(length);
    switch (v->type) {
    case VAR_INT: {
        // calloc zero-fills, so new integer elements start at 0 and new float elements at 0.0.
        auto* ints = static_cast<int64_t*>(std::calloc(size, sizeof(int64_t)));
        if (!ints) return Refuse(ERR_OUT_OF_MEMORY);
        std::memcpy(ints, v->ints, static_cast<size_t>(kept) * sizeof(int64_t));
        std::free(v->ints);
        v->ints = ints;
        break;
    }
    case VAR_FLOAT: {
        auto* floats = static_cast<double*>(std::calloc(size, sizeof(double)));
        if (!floats) return Refuse(ERR_OUT_OF_MEMORY);
        std::memcpy(floats, v->floats, static_cast<size_t>(kept) * sizeof(double));
        std::free(v->floats);
        v->floats = floats;
        break;
    }
    case VAR_STRING: {
        auto* strings = static_cast<char**>(std::calloc(size, sizeof(char*)));
        auto* capacities = static_cast<uint16_t*>(std::calloc(size, sizeof(uint16_t)));
        bool ok = strings && capacities;
        // Each new string element gets its own one-byte buffer holding "", with capacity 1.
        for (int64_t k = kept; ok && k < length; ++k) {
            strings[k] = static_cast<char*>(std::calloc(1, 1));
            capacities[k] = 1;
            ok = strings[k] != nullptr;
        }
        if (!ok) {
            // Because calloc zeroed the array, the slots after a failed allocation hold null, and
            // freeing them does nothing. Only buffers made here are freed, so the old storage is
            // untouched.
            for (int64_t k = kept; strings && k < length; ++k) std::free(strings[k]);
            std::free(strings);
            std::free(capacities);
            return Refuse(ERR_OUT_OF_MEMORY);
        }
        std::memcpy(strings, v->strings, static_cast<size_t>(kept) * sizeof(char*));
        std::memcpy(capacities, v->capacities, static_cast<size_t>(kept) * sizeof(uint16_t));
        // When shrinking, the strings past `kept` are freed, since their pointers were not carried
        // into the new array. The kept pointers now belong to the new array.
        for (int64_t k = kept; k < v->count; ++k) std::free(v->strings[k]);
        std::free(v->strings);
        std::free(v->capacities);
        v->strings = strings;
        v->capacities = capacities;
        break;
    }
    default: return -1;
    }
    // Both the dimension and the count change only after the new storage is in place, and
    // SyncIntElements runs only after that.
    v->dims[0] = static_cast<uint32_t>(length);
    v->count = length;
    SyncIntElements(number);
    return 0;
}

int CmdArrayEdit() {
    if (FetchCommandArgs(CMD_ARRAY_EDIT) != 0) return -1;
    const VarRef a = ArgVariable(0);
    const VarRef b = ArgVariable(1);
    // Conversion (6), substring (3) and removal (2) end the command, checked in that order; the
    // steps below run only when none of them is present.
    if (HasArg(6)) return Convert(a, b);
    if (HasArg(3)) return CutText(a, b, false);
    if (HasArg(2)) return CutText(a, b, true);
    struct Step {
        int id;
        std::string (*convert)(std::string_view);
    };
    static const Step TEXT_STEPS[] = {{9, ToFullWidth}, {10, ToHalfWidth}, {7, ToUpperCaseCp932}, {8, ToLowerCaseCp932}};
    // The text conversions run in table order: full-width, half-width, upper, lower. Each reads A
    // again and writes B, and the first failure ends the command.
    for (const Step& step : TEXT_STEPS) {
        if (HasArg(step.id) && ConvertText(a, b, step.convert) != 0) return -1;
    }
    // Resize, insert and delete run in that order, so an insert given with a resize works on the
    // resized array.
    if (HasArg(11) && Resize(a) != 0) return -1;
    if (HasArg(12) && InsertOrDelete(a, true) != 0) return -1;
    if (HasArg(13) && InsertOrDelete(a, false) != 0) return -1;
    return 0;
}

int CmdVarInfo() {
    if (FetchCommandArgs(CMD_VAR_INFO) != 0) return -1;
    const VarRef a = ArgVariable(0);
    const VarRef r = ArgVariable(1);
    const VariableRecord* v = FindVariable(a.number);
    int selector = 0;
    // The lowest present argument id between 2 and 14 picks the question. With none, or when A has
    // no record, nothing is stored.
    for (int id = 2; id <= 14 && !selector; ++id) {
        if (HasArg(id)) selector = id;
    }
    if (!selector || !v) return 0;
    int64_t answer = 0;
    if (selector == 2) {
        answer = v->type;
    } else if (selector == 3) {
        const char* text = StringOf(a);
        if (!text) return -1;
        if (text[0] == '\0') {
            ReportErrorAtF(ERR_EMPTY_TEXT, 1, CommandName(CMD_VAR_INFO));
            return -1;
        }
        // The answer is 2 when the first byte is a Shift-JIS lead byte and 1 otherwise.
        answer = IsSjisLead(static_cast<uint8_t>(text[0])) ? 2 : 1;
    } else if (selector == 4) {
        answer = v->dimCount;
    } else if (selector <= 12) {
        // Ids 5..12 read dimension id-5. Example: id 6 on a two-dimensional variable gives
        // dims[1], and id 8 gives 0.
        answer = selector - 5 < v->dimCount ? v->dims[selector - 5] : 0;
    } else if (selector == 13) {
        const char* text = StringOf(a);
        if (!text) return -1;
        answer = static_cast<int64_t>(CountSjisChars(text));
    } else {
        answer = Search(a);
    }
    // The answer is stored as an integer into R. An absent R means variable 0, element 0.
    StoreVarInt(r.number, r.element, answer);
    return 0;
}

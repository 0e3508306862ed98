/*
 * Compiles a set of script sources into the engine's compiled files. Each source is converted to
 * CP932 and split into lines. Each line is tokenized, and its expressions are parsed by recursive
 * descent into operand-first code: operands come before their operator record. Instructions go
 * into a per-script ScriptCode. A first pass over all scripts registers every variable and the
 * project settings, so any script may name any global. A second pass builds variable initial
 * values and compiles statements, using a stack of open if/loop blocks whose forward
 * instruction-index records are patched as branches close. Errors are thrown as AsmError and come
 * back as "name:line: message".
 */
#include "qzasm/assembler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/sjis.h"
#include "platform/platform.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/command_numbers.h"

namespace {

// Written into the qzt image as the compiled format's version.
constexpr uint32_t COMPILED_VERSION = 550;
// Script-declared variables are numbered upward from here; the highest number written to qzt is
// never below 999.
constexpr uint32_t FIRST_SCRIPT_VARIABLE = 1000;
// Variable numbers are stored as uint16_t, so nextVariable must stay below this.
constexpr uint32_t MAX_VARIABLES = 65536;
// Emit rejects an instruction with more argument records than this.
constexpr size_t MAX_ARGS = 95;
// IF blocks and loops are limited separately: Depth counts each kind on its own. Labels store both
// counts in a byte.
constexpr int MAX_DEPTH = 63;


// Every parse failure throws this. AssembleScripts catches it, together with any std::exception,
// and prefixes the script name and line.
struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Type { INT, FLOAT, STRING };

// The number is what emitted code names. dims is empty for a scalar.
struct Variable {
    uint16_t number;
    Type type;
    std::vector<uint32_t> dims;
};

// ---- tokens ----

enum class Tok { END, IDENT, INT, FLOAT, STRING, OP };
// intValue is set only for INT tokens and floatValue only for FLOAT tokens.
struct Token {
    Tok kind;
    std::string text;  // identifier, operator, or the string literal's payload text
    int64_t intValue = 0;
    double floatValue = 0;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A ';' outside a string starts a comment that runs to the end of the line. Every result ends with
// an END token, which Peek clamps to.
std::vector<Token> Tokenize(const std::string& line) {
    // Two-character operators come first so that "<=" matches whole rather than as "<" followed by
    // "=". The first entry that matches wins.
    static const char* const kOps[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=",
                                       "|=", "^=", "(",  ")",  "[",  "]",  ",",  "+",  "-",  "*",  "/",  "%",
                                       "<",  ">",  "&",  "|",  "^",  "="};
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (IsIdentStart(c)) {
            size_t start = i;
            while (i < line.size() && IsIdentChar(line[i])) ++i;
            tokens.push_back({Tok::IDENT, line.substr(start, i - start)});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t start = i;
            bool isFloat = false;
            // With base 0, stoull reads "0x1F" as 31.
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
            } else {
                // Any dot makes the number a float. Base 0 also reads a leading zero as octal, so
                // "010" gives 8.
                while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.')) {
                    isFloat |= line[i] == '.';
                    ++i;
                }
            }
            std::string text = line.substr(start, i - start);
            Token token{isFloat ? Tok::FLOAT : Tok::INT, text};
            try {
                if (isFloat) {
                    token.floatValue = std::stod(text);
                } else {
                    // A value of 2^64 or more makes stoull throw out_of_range.
                    token.intValue = static_cast<int64_t>(std::stoull(text, nullptr, 0));
                }
            } catch (const std::exception&) {
                throw AsmError("bad number " + text);
            }
            tokens.push_back(token);
        } else if (c == '"') {
            // The payload keeps the evaluator's escapes (\\, \n, \t); \" gives a quote byte.
            std::string payload;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                uint8_t b = static_cast<uint8_t>(line[i]);
                // The text is CP932 at this point. Copying a lead byte with its trail byte keeps a
                // trail byte equal to '\\' or '"' from being read as an escape or a closing quote.
                if (IsSjisLead(b) && i + 1 < line.size()) {
                    payload.append(line, i, 2);
                    i += 2;
                } else if (b == '\\' && i + 1 < line.size()) {
                    if (line[i + 1] == '"') {
                        payload.push_back('"');
                    } else {
                        payload.append(line, i, 2);
                    }
                    i += 2;
                } else if (b == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    payload.push_back(static_cast<char>(b));
                    ++i;
                }
            }
            if (!closed) throw AsmError("string without its closing quote");
            tokens.push_back({Tok::STRING, payload});
        } else {
            bool matched = false;
            for (const char* op : kOps) {
                size_t n = std::strlen(op);
                if (line.compare(i, n, op) == 0) {
                    tokens.push_back({Tok::OP, op});
                    i += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) throw AsmError(std::string("unexpected character '") + c + "'");
        }
    }
    // The END sentinel lets Peek(ahead) past the last token keep returning END instead of reading
    // out of range.
    tokens.push_back({Tok::END, ""});
    return tokens;
}

// ---- expressions ----

struct Expr {
    // Operand-first expression bytes: for "a+1" the operand records of a and 1, then the '+'
    // record.
    std::string code;
    Type type;
    bool floatArithmetic;  // a float outside every subscript: the expression runs in double arithmetic
};

bool IsNumeric(Type t) { return t != Type::STRING; }

// Holds the state of both passes. tokens and at form one cursor shared by every parse method, and
// each of Tokenize's callers resets it per line.
struct Assembler {
    // Variables
    std::map<std::string, Variable> globals;
    // Indexed by script number; AssembleScripts sizes it to the number of sources.
    std::vector<std::map<std::string, Variable>> locals;  // per script
    std::vector<VariableDecl> variableDecls;
    // The next number to hand to a declared variable, in first-pass order across all scripts.
    uint32_t nextVariable = FIRST_SCRIPT_VARIABLE;

    // The script being compiled
    uint16_t script = 0;
    // Line within the current script, 1-based. It is stored in each emitted instruction and used
    // in error messages.
    uint32_t line = 0;
    std::vector<Token> tokens;
    size_t at = 0;
    ScriptCode code;
    std::vector<LabelDecl> labels;
    // Label name to "script:line", kept only to reject duplicates. It is never cleared between
    // scripts, so label names must be unique across the whole set.
    std::map<std::string, std::string> labelPlaces;

    // An open if or loop awaiting its end keyword.
    struct Block {
        bool isLoop;
        size_t opener;                   // instruction index of the IF or LOOP
        // For an IF this starts as the IF itself. After elseif it is that ELSE, and after else it
        // is empty. Loops never set it.
        std::optional<size_t> openNext;  // the branch whose "next" record waits for the following branch
        bool hadElse = false;
        int line;
    };
    // Innermost open block at the back.
    std::vector<Block> blocks;

    ProjectSettings project;

    // An index past the end is clamped to the last token, which is always END.
    const Token& Peek(size_t ahead = 0) const { return tokens[std::min(at + ahead, tokens.size() - 1)]; }
    bool IsOp(const char* op, size_t ahead = 0) const {
        return Peek(ahead).kind == Tok::OP && Peek(ahead).text == op;
    }
    bool Accept(const char* op) {
        if (!IsOp(op)) return false;
        ++at;
        return true;
    }
    void Expect(const char* op) {
        if (!Accept(op)) throw AsmError(std::string("expected '") + op + "'");
    }
    void ExpectEnd() {
        if (Peek().kind != Tok::END) throw AsmError("unexpected '" + Peek().text + "'");
    }

    // A local of the current script shadows a global of the same name.
    const Variable* FindVariable(const std::string& name) const {
        if (script < locals.size()) {
            auto local = locals[script].find(name);
            if (local != locals[script].end()) return &local->second;
        }
        auto global = globals.find(name);
        if (global != globals.end()) return &global->second;
        return nullptr;
    }

    // Consumes the token before deciding what it is. depth counts enclosing subscripts: a float
    // literal marks float arithmetic only at depth 0, so "a[1.5]" stays integer.
    Expr Primary(int depth) {
        const Token token = Peek();
        ++at;
        switch (token.kind) {
            case Tok::INT:
                return {ExprInt(token.intValue), Type::INT, false};
            case Tok::FLOAT:
                return {ExprFloat(token.floatValue), Type::FLOAT, depth == 0};
            case Tok::STRING:
                return {ExprString(token.text), Type::STRING, false};
            case Tok::OP:
                if (token.text == "(") {
                    // A parenthesised expression keeps the same depth, so a float inside
                    // parentheses still marks the whole expression float.
                    Expr inner = Expression(depth);
                    Expect(")");
                    return inner;
                }
                // "&name" emits the 'v' variable opcode instead of a read. No subscripts are taken
                // after it.
                if (token.text == "&" && Peek().kind == Tok::IDENT) {
                    // A whole variable by reference: names it without reading an element.
                    const Variable* var = FindVariable(Peek().text);
                    if (!var) throw AsmError("unknown variable " + Peek().text);
                    ++at;
                    return {ExprVariable('v', var->number), var->type, false};
                }
                // Any other operator here, including '&' not followed by a name, is reported as a
                // missing value.
                break;
            case Tok::IDENT:
                // A name followed by '(' is a function call; otherwise it is a variable.
                if (IsOp("(")) return Function(token.text, depth);
                return VariableRead(token.text, depth, 'H');
            default:
                break;
        }
        throw AsmError("expected a value, found '" + token.text + "'");
    }

    // Exactly one argument. str() appends an 's' conversion record to a number and returns a
    // string unchanged. int() accepts only a string and appends an 'i' record.
    Expr Function(const std::string& name, int depth) {
        Expect("(");
        Expr arg = Expression(depth);
        Expect(")");
        if (name == "str") {
            if (arg.type == Type::STRING) return arg;
            return {arg.code + ExprRecord('s'), Type::STRING, arg.floatArithmetic};
        }
        if (name == "int") {
            if (arg.type != Type::STRING) throw AsmError("int() takes a string");
            return {arg.code + ExprRecord('i'), Type::INT, false};
        }
        throw AsmError("unknown function " + name);
    }

    // A variable: read (H), or with subscripts the element (V ... )). `plainOpcode` is H for a
    // read and v for an assignment target.
    Expr VariableRead(const std::string& name, int depth, char plainOpcode) {
        const Variable* var = FindVariable(name);
        if (!var) throw AsmError("unknown variable " + name);
        // A plain read of a float variable at the top level makes the whole expression float.
        if (!IsOp("[")) return {ExprVariable(plainOpcode, var->number), var->type, var->type == Type::FLOAT && depth == 0};
        std::string out = ExprVariable('V', var->number);
        // "a[1][2]" and "a[1,2]" produce the same code: every bracket and comma adds one subscript
        // to the same list.
        size_t indices = 0;
        while (Accept("[")) {
            do {
                // Subscripts are parsed at depth + 1 so that floats inside them do not make the
                // outer expression float.
                Expr index = Expression(depth + 1);
                if (!IsNumeric(index.type)) throw AsmError("a subscript must be a number");
                out += index.code;
                ++indices;
            } while (Accept(","));
            Expect("]");
        }
        if (indices > 8) throw AsmError("more than 8 subscripts");
        // The ')' record closes the element reference opened by 'V'.
        out += ExprRecord(')');
        return {out, var->type, var->type == Type::FLOAT && depth == 0};
    }

    // Minus signs nest: "--x" emits two 'R' records. A unary '+' is skipped.
    Expr Unary(int depth) {
        if (Accept("-")) {
            Expr inner = Unary(depth);
            if (!IsNumeric(inner.type)) throw AsmError("'-' takes a number");
            return {inner.code + ExprRecord('R'), inner.type, inner.floatArithmetic};
        }
        Accept("+");
        return Primary(depth);
    }

    // Binary levels from the loosest to the tightest binding.
    struct BinaryOp {
        const char* token;
        char opcode;
    };
    // Precedence climbing: a level parses its operands at the next tighter level. The loop makes
    // operators left-associative: "a-b-c" gives a, b, '-', c, '-'.
    Expr Binary(int level, int depth) {
        static const std::vector<std::vector<BinaryOp>> kLevels = {
            {{"||", '|'}},
            {{"&&", '&'}},
            {{"|", 'O'}},
            {{"^", '^'}},
            {{"&", 'A'}},
            {{"==", '='}, {"!=", '!'}},
            {{"<", '<'}, {">", '>'}, {"<=", 'S'}, {">=", 'Z'}},
            {{"+", '+'}, {"-", '-'}},
            {{"*", '*'}, {"/", '/'}, {"%", '%'}},
        };
        // Past the tightest level, operands come from Unary.
        if (level == static_cast<int>(kLevels.size())) return Unary(depth);
        Expr left = Binary(level + 1, depth);
        for (;;) {
            const BinaryOp* found = nullptr;
            for (const BinaryOp& op : kLevels[level]) {
                if (IsOp(op.token)) found = &op;
            }
            if (!found) return left;
            ++at;
            Expr right = Binary(level + 1, depth);
            // Strings combine only with strings. '+' concatenates to a string, while "==" and "!="
            // compare and give an integer.
            bool strings = left.type == Type::STRING || right.type == Type::STRING;
            Type result;
            if (strings) {
                bool both = left.type == Type::STRING && right.type == Type::STRING;
                if (!both || (found->opcode != '+' && found->opcode != '=' && found->opcode != '!')) {
                    throw AsmError(std::string("'") + found->token + "' cannot take a string here (use str())");
                }
                result = found->opcode == '+' ? Type::STRING : Type::INT;
            } else if (std::strchr("+-*/%", found->opcode)) {
                result = (left.type == Type::FLOAT || right.type == Type::FLOAT) ? Type::FLOAT : Type::INT;
            } else {
                result = Type::INT;
            }
            left = {left.code + right.code + ExprRecord(found->opcode), result,
                    left.floatArithmetic || right.floatArithmetic};
        }
    }

    Expr Expression(int depth = 0) { return Binary(0, depth); }

    // ---- emitting ----

    ArgRecord Record(uint8_t id, const Expr& expr, uint8_t kind, uint8_t op) {
        ArgRecord rec{id, kind, op, static_cast<uint32_t>(expr.code.size()), static_cast<uint32_t>(code.exprData.size())};
        code.exprData += expr.code;
        return rec;
    }
    // A record whose length field holds an instruction index, patched later.
    static ArgRecord IndexRecord(uint8_t id) { return ArgRecord{id, 1, 0, 0, 0}; }

    // Returns the new instruction's index, which block handling later writes into forward records.
    size_t Emit(int command, std::vector<ArgRecord> args) {
        if (args.size() > MAX_ARGS) throw AsmError("more than 95 arguments");
        code.code.push_back({static_cast<uint8_t>(command), std::move(args), line});
        return code.code.size() - 1;
    }

    // A value for an argument declared with `type`: numbers in string context become text.
    ArgRecord TypedRecord(uint8_t id, uint8_t declaredType, Expr expr, uint8_t op) {
        if (declaredType == 0) {
            if (!IsNumeric(expr.type)) throw AsmError("a number is expected");
            return Record(id, expr, expr.floatArithmetic ? 2 : 1, op);
        }
        if (declaredType == 1) {
            if (IsNumeric(expr.type)) expr.code += ExprRecord('s');
            return Record(id, expr, expr.floatArithmetic ? 4 : 1, op);
        }
        // A raw argument's kind tells the handler what the expression gives: 1 an integer, 2 a
        // float, 3 a string.
        return Record(id, expr, !IsNumeric(expr.type) ? 3 : expr.floatArithmetic ? 2 : 1, op);
    }

    // Arguments are positional, or named as "name op value". A named argument does not advance the
    // positional count. For arguments (x, y, text), "cmd 5, text=\"a\"" fills x and text, and a
    // further positional argument would fill y.
    void Command(int number) {
        const CommandEntry& entry = CanonicalCommands()[static_cast<size_t>(number)];
        static const char* const kValueOps[] = {"=", "+=", "-=", "*=", "/="};
        std::vector<ArgRecord> args;
        std::vector<bool> given(entry.args.size(), false);
        size_t nextPositional = 0;
        while (Peek().kind != Tok::END) {
            // A comma is required between arguments but not before the first.
            if (!args.empty()) Expect(",");
            size_t id = nextPositional;
            uint8_t op = 0;
            bool named = false;
            // An identifier followed by one of the five value operators is taken as a named
            // argument. "x == 1" or "x + 1" stays positional.
            if (Peek().kind == Tok::IDENT && Peek(1).kind == Tok::OP) {
                // op stores the operator's index: 0 for '=' through 4 for "/=".
                for (uint8_t k = 0; k < 5; ++k) {
                    if (Peek(1).text == kValueOps[k]) {
                        named = true;
                        op = k;
                    }
                }
            }
            if (named) {
                id = entry.args.size();
                for (size_t k = 0; k < entry.args.size(); ++k) {
                    if (entry.args[k].name == Peek().text) id = k;
                }
                if (id == entry.args.size()) throw AsmError(entry.name + " has no argument " + Peek().text);
                // Skips the argument name and its operator.
                at += 2;
            } else {
                ++nextPositional;
            }
            // Also catches a positional argument past the command's declared count.
            if (id >= entry.args.size()) throw AsmError(entry.name + " takes no further arguments");
            if (given[id]) throw AsmError(entry.name + ": argument " + entry.args[id].name + " given twice");
            given[id] = true;
            args.push_back(TypedRecord(static_cast<uint8_t>(id), entry.args[id].type, Expression(), op));
        }
        // Records appear only for the arguments given, each tagged with its declared index.
        Emit(number, std::move(args));
    }

    // Parses an expression that must be numeric and must end the line.
    Expr Condition() {
        Expr cond = Expression();
        if (!IsNumeric(cond.type)) throw AsmError("a condition must be a number");
        ExpectEnd();
        return cond;
    }

    // Writes an instruction index into the record's length field, as IndexRecord arranged.
    void PatchLength(size_t instruction, size_t record, size_t value) {
        code.code[instruction].args[record].length = static_cast<uint32_t>(value);
    }

    // Counts open blocks of one kind only.
    int Depth(bool loops) const {
        int n = 0;
        for (const Block& block : blocks) n += block.isLoop == loops;
        return n;
    }

    // The target uses opcode 'v'. The operator's index, 0 for '=' through 8 for "^=", goes into
    // the target record's op byte. The value's kind is 2 when either the target or the value is
    // float.
    void Assignment() {
        const std::string name = Peek().text;
        // Never null here, since Statement calls Assignment only after FindVariable found the
        // name.
        const Variable* var = FindVariable(name);
        ++at;
        Expr target = VariableRead(name, 0, 'v');
        static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
        int op = -1;
        for (int k = 0; k < 9; ++k) {
            if (IsOp(kOps[k])) op = k;
        }
        if (op < 0) throw AsmError("expected an assignment to " + name);
        ++at;
        Expr value = Expression();
        ExpectEnd();
        uint8_t kind;
        if (var->type == Type::STRING) {
            // Index 0 is '=' and index 1 is "+=".
            if (op > 1) throw AsmError("a string takes only = and +=");
            if (IsNumeric(value.type)) value.code += ExprRecord('s');
            kind = value.floatArithmetic ? 4 : 1;
        } else {
            if (!IsNumeric(value.type)) throw AsmError("a number is expected");
            kind = (var->type == Type::FLOAT || value.floatArithmetic) ? 2 : 1;
        }
        ArgRecord targetRecord = Record(0, target, 1, static_cast<uint8_t>(op));
        ArgRecord valueRecord = Record(1, value, kind, 0);
        Emit(CMD_ASSIGN, {targetRecord, valueRecord});
    }

    // A line starting with '*' defines a label. Its name runs to whitespace or ';'. The label
    // records the index of the next instruction and the current if and loop depths.
    void Statement(const std::string& text) {
        size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos) return;
        if (text[start] == '*') {
            size_t end = text.find_first_of(" \t\r;", start + 1);
            std::string name = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (name.empty() || name.size() > 255) throw AsmError("a label needs a name of 1 to 255 bytes");
            std::string place = std::to_string(script) + ":" + std::to_string(line);
            if (!labelPlaces.emplace(name, place).second) throw AsmError("label " + name + " defined twice");
            labels.push_back({name, static_cast<uint32_t>(code.code.size()), script,
                              static_cast<uint8_t>(Depth(false)), static_cast<uint8_t>(Depth(true))});
            return;
        }
        tokens = Tokenize(text);
        at = 0;
        // An empty or comment-only line emits nothing.
        if (Peek().kind == Tok::END) return;
        if (Peek().kind != Tok::IDENT) throw AsmError("a line starts with a command, a variable or a label");
        const std::string word = Peek().text;
        // Declarations and the project settings were taken in the first pass.
        if (word == "global" || word == "local" || word == "project") return;
        // A known variable followed by ',' or by nothing falls through to the command lookup.
        if (FindVariable(word) && Peek(1).kind == Tok::OP && Peek(1).text != ",") {
            Assignment();
            return;
        }
        // Block keywords are checked before the command table.
        if (BlockStatement(word)) return;
        int number = FindCommand(word);
        if (number < 0) throw AsmError("unknown command " + word);
        ++at;
        Command(number);
    }

    // IF carries the condition, record 1 for the next branch and record 2 for the end. Example: IF
    // at 10 with a body of 11–12. "else" emits BRANCH_END 13 and ELSE 14, setting IF record 1 to
    // 14. After a body of 15–16, "endif" emits IF_END 17, setting IF record 2 to 17.
    bool BlockStatement(const std::string& word) {
        if (word == "if") {
            ++at;
            Expr cond = Condition();
            // The depth check runs after the condition has been parsed.
            if (Depth(false) >= MAX_DEPTH) throw AsmError("IF blocks nested deeper than 63");
            size_t index = Emit(CMD_IF, {Record(0, cond, cond.floatArithmetic ? 2 : 1, 0), IndexRecord(1), IndexRecord(2)});
            blocks.push_back({false, index, index, false, static_cast<int>(line)});
        } else if (word == "elseif" || word == "else") {
            ++at;
            if (blocks.empty() || blocks.back().isLoop) throw AsmError(word + " without its if");
            Block& block = blocks.back();
            if (block.hadElse) throw AsmError(word + " after else");
            // The previous branch is closed before the next one opens.
            Emit(CMD_BRANCH_END, {});
            size_t index;
            if (word == "elseif") {
                Expr cond = Condition();
                index = Emit(CMD_ELSE, {Record(0, cond, cond.floatArithmetic ? 2 : 1, 0), IndexRecord(1)});
            } else {
                ExpectEnd();
                index = Emit(CMD_ELSE, {});
                block.hadElse = true;
            }
            // Links the IF or previous elseif to this ELSE. An elseif then waits for its own
            // successor, and a final else leaves nothing waiting.
            PatchLength(*block.openNext, 1, index);
            block.openNext.reset();
            if (word == "elseif") block.openNext = index;
        } else if (word == "endif") {
            ++at;
            ExpectEnd();
            if (blocks.empty() || blocks.back().isLoop) throw AsmError("endif without its if");
            // Its index becomes the IF's end record.
            size_t end = Emit(CMD_IF_END, {});
            // Every branch of the block ends at the IF-end: patch the IF's end record.
            PatchLength(blocks.back().opener, 2, end);
            blocks.pop_back();
        } else if (word == "loop") {
            ++at;
            Expr count = Condition();
            if (Depth(true) >= MAX_DEPTH) throw AsmError("loops nested deeper than 63");
            // Record 1 receives the LOOP_END index when "endloop" arrives.
            size_t index = Emit(CMD_LOOP, {Record(0, count, count.floatArithmetic ? 2 : 1, 0), IndexRecord(1)});
            blocks.push_back({true, index, std::nullopt, false, static_cast<int>(line)});
        } else if (word == "endloop") {
            ++at;
            ExpectEnd();
            if (blocks.empty() || !blocks.back().isLoop) throw AsmError("endloop without its loop");
            size_t end = Emit(CMD_LOOP_END, {});
            PatchLength(blocks.back().opener, 1, end);
            blocks.pop_back();
        } else {
            return false;
        }
        return true;
    }

    // ---- project settings (first pass) ----

    // "project key=value, ...": the game size, the window and engine flags and the title.
    void Project(const std::string& text) {
        tokens = Tokenize(text);
        at = 0;
        if (Peek().kind != Tok::IDENT || Peek().text != "project") return;
        ++at;
        // Pointers to members let one branch store any of these numeric settings.
        static const std::map<std::string, uint32_t ProjectSettings::*> kNumbers = {
            {"width", &ProjectSettings::width},   {"height", &ProjectSettings::height},
            {"shown", &ProjectSettings::shown},   {"debug", &ProjectSettings::debug},
            {"sound", &ProjectSettings::sound},   {"resizable", &ProjectSettings::resizable},
            {"framed", &ProjectSettings::framed},
        };
        do {
            if (Peek().kind != Tok::IDENT) throw AsmError("expected a project setting");
            std::string key = Peek().text;
            ++at;
            Expect("=");
            const Token& value = Peek();
            if (key == "title") {
                // The 128-byte limit counts CP932 bytes, since the text was converted before
                // tokenizing.
                if (value.kind != Tok::STRING || value.text.size() > 128) throw AsmError("the title is a text of at most 128 bytes");
                project.title = value.text;
            } else if (value.kind != Tok::INT || value.intValue < 0 || value.intValue > 0xFFFFFFFF) {
                throw AsmError("project setting " + key + " takes a number");
            } else if (key == "enginethread") {
                project.engineThread = static_cast<int32_t>(value.intValue);
            } else if (auto field = kNumbers.find(key); field != kNumbers.end()) {
                project.*(field->second) = static_cast<uint32_t>(value.intValue);
            } else {
                throw AsmError("unknown project setting " + key);
            }
            // Steps over the value token, which the branches above only peeked at.
            ++at;
        } while (Accept(","));
        ExpectEnd();
    }

    // ---- declarations (first pass) ----

    void Declaration(const std::string& text, uint16_t scriptNo, bool compileValue) {
        tokens = Tokenize(text);
        at = 0;
        if (Peek().kind != Tok::IDENT || (Peek().text != "global" && Peek().text != "local")) return;
        bool global = Peek().text == "global";
        ++at;
        static const std::map<std::string, Type> kTypes = {{"int", Type::INT}, {"float", Type::FLOAT}, {"str", Type::STRING}};
        auto type = kTypes.find(Peek().text);
        if (Peek().kind != Tok::IDENT || type == kTypes.end()) throw AsmError("expected int, float or str");
        ++at;
        if (Peek().kind != Tok::IDENT) throw AsmError("expected a variable name");
        std::string name = Peek().text;
        ++at;
        std::vector<uint32_t> dims;
        while (Accept("[")) {
            if (Peek().kind != Tok::INT || Peek().intValue < 1 || Peek().intValue > 4000000) {
                throw AsmError("a dimension is a number from 1 to 4000000");
            }
            dims.push_back(static_cast<uint32_t>(Peek().intValue));
            ++at;
            Expect("]");
        }
        if (dims.size() > 8) throw AsmError("more than 8 dimensions");
        // For a global the script index is not used.
        auto& table = global ? globals : locals[scriptNo];
        if (!compileValue) {
            // Names are unique within their own table and may not be command names. A local may
            // share a global's name and then shadows it.
            if (table.count(name) || FindCommand(name) >= 0) throw AsmError("name " + name + " is taken");
            if (nextVariable >= MAX_VARIABLES) throw AsmError("too many variables");
            table[name] = {static_cast<uint16_t>(nextVariable++), type->second, dims};
            return;
        }
        // Found, because the first pass registered this same line.
        const Variable& var = table.at(name);
        // Scope 1 is global and 2 is local. Type codes are 1 int, 2 float and 3 string. With no
        // "=", the values stay zero and the empty string.
        VariableDecl decl{static_cast<uint8_t>(global ? 1 : 2), global ? uint16_t{0} : scriptNo, var.number,
                          static_cast<uint8_t>(var.type == Type::INT ? 1 : var.type == Type::FLOAT ? 2 : 3), dims, 0, 0.0,
                          ExprString("")};
        if (Accept("=")) {
            if (var.type == Type::STRING) {
                // A string's initial value is a full expression, with numbers converted to text.
                Expr value = Expression();
                if (IsNumeric(value.type)) value.code += ExprRecord('s');
                decl.stringExpr = value.code;
            } else {
                // A numeric initial value is a single literal with an optional minus. A float is
                // truncated for intValue: "-2.7" gives -2 and -2.7.
                bool negative = Accept("-");
                const Token& value = Peek();
                if (value.kind != Tok::INT && value.kind != Tok::FLOAT) throw AsmError("an initial value is a number");
                double f = value.kind == Tok::INT ? static_cast<double>(value.intValue) : value.floatValue;
                int64_t i = value.kind == Tok::INT ? value.intValue : static_cast<int64_t>(value.floatValue);
                // Negation goes through uint64_t, so any int64 value wraps instead of overflowing.
                decl.intValue = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(i)) : i;
                decl.floatValue = negative ? -f : f;
                ++at;
            }
        }
        ExpectEnd();
        variableDecls.push_back(decl);
    }
};

// Splits only at '\n' and leaves '\r' for the tokenizer to skip. "a\nb\n" gives "a", "b", "", and
// empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Linear search; the first file with that name is returned.
const std::string* CompiledSet::Find(const std::string& name) const {
    for (const auto& [fileName, bytes] : files) {
        if (fileName == name) return &bytes;
    }
    return nullptr;
}

// Returns 0 with out->files filled, or -1 with "script:line: message" in *error.
int AssembleScripts(const std::vector<SourceFile>& sources, CompiledSet* out, std::string* error) {
    Assembler as;
    // One local table per source, indexed by script number.
    as.locals.resize(sources.size());
    // System variables are known by name in every script.
    for (const SystemVariable& sys : SystemVariables()) {
        // System variables keep their fixed numbers. Type 1 maps to int, 2 to float and anything
        // else to string.
        as.globals[sys.name] = {sys.number, sys.type == 1 ? Type::INT : sys.type == 2 ? Type::FLOAT : Type::STRING, sys.dims};
    }
    std::vector<std::vector<std::string>> lines;
    // Converted to CP932 before splitting, so the tokenizer and the limits work on CP932 bytes.
    for (const SourceFile& source : sources) lines.push_back(SplitLines(Utf8ToCp932(source.text)));
    // Script numbers are stored as uint16_t.
    if (sources.size() > 0xFFFF) {
        *error = "too many scripts";
        return -1;
    }
    // Declared outside the try so the catch can name the failing script.
    size_t current = 0;
    try {
        // First pass: every declaration, so any script may use any global.
        for (current = 0; current < sources.size(); ++current) {
            for (as.line = 1; as.line <= lines[current].size(); ++as.line) {
                as.Declaration(lines[current][as.line - 1], static_cast<uint16_t>(current), false);
                // Both run on every line; each ignores lines that do not start with its own
                // keyword.
                as.Project(lines[current][as.line - 1]);
            }
        }
        // variableDecls is still empty here, since the first pass only registers names. System
        // declarations therefore come before every script's declarations.
        for (const SystemVariable& sys : SystemVariables()) {
            as.variableDecls.push_back({1, 0, sys.number, sys.type, sys.dims, 0, 0.0, ExprString("")});
        }
        std::vector<ScriptCode> scripts;
        for (current = 0; current < sources.size(); ++current) {
            as.script = static_cast<uint16_t>(current);
            // Code and block state restart per script; labels and labelPlaces carry over.
            as.code = ScriptCode{};
            as.blocks.clear();
            for (as.line = 1; as.line <= lines[current].size(); ++as.line) {
                as.Declaration(lines[current][as.line - 1], static_cast<uint16_t>(current), true);
                as.Statement(lines[current][as.line - 1]);
            }
            // An unclosed block is reported at the line that opened it.
            if (!as.blocks.empty()) {
                as.line = static_cast<uint32_t>(as.blocks.back().line);
                throw AsmError(as.blocks.back().isLoop ? "loop without its endloop" : "if without its endif");
            }
            scripts.push_back(as.code);
        }

        out->files.clear();
        std::vector<std::pair<int, std::string>> texts;
        for (const ErrorText& text : ErrorTexts()) texts.emplace_back(text.code, Utf8ToCp932(text.text));
        out->files.emplace_back("qze.qzb", MakeQzeImage(texts));
        out->files.emplace_back("qzc.qzb", MakeQzcImage(CanonicalCommands()));
        // For example, three declared variables leave nextVariable at 1003, so 1002 is written.
        // With none declared, 999 is written.
        uint32_t highest = std::max<uint32_t>(FIRST_SCRIPT_VARIABLE - 1, as.nextVariable - 1);
        out->files.emplace_back("qzt.qzb", MakeQztImage(COMPILED_VERSION, highest, 0));
        std::vector<ScriptName> names;
        for (size_t n = 0; n < sources.size(); ++n) names.push_back({static_cast<uint32_t>(n), Utf8ToCp932(sources[n].name)});
        out->files.emplace_back("qzt_list.qzb", MakeQztListImage(names));
        out->files.emplace_back("qzv.qzb", MakeQzvImage(as.variableDecls));
        out->files.emplace_back("qzl.qzb", MakeQzlImage(as.labels));
        for (size_t n = 0; n < scripts.size(); ++n) {
            out->files.emplace_back(ScriptFileName(static_cast<uint32_t>(n)), MakeScriptImage(scripts[n]));
        }
        out->files.emplace_back("qzcfg.qzb", MakeProjectSettingsImage(as.project));
    } catch (const std::exception& e) {
        *error = (current < sources.size() ? sources[current].name : std::string("?")) + ":" + std::to_string(as.line) +
                 ": " + Cp932ToUtf8(e.what());
        return -1;
    }
    return 0;
}

// Folder creation errors are ignored here and surface when a file fails to open. Writing stops at
// the first failing file, and files already written are left in place.
int WriteCompiledSet(const CompiledSet& set, const std::string& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& [name, bytes] : set.files) {
        std::filesystem::path path = std::filesystem::path(folder) / name;
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream state also reflects a failed open, so this one check covers both opening and
        // writing.
        if (!file) {
            *error = "cannot write " + path.string();
            return -1;
        }
    }
    return 0;
}

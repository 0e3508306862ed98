/*
 * Runs the same expression or assignment twice, once through the byte interpreter and once through
 * its translation, and reports the first difference. Take snapshots the globals the evaluator
 * reads and writes into a State. Restore puts a snapshot back so that the second run starts where
 * the first did. Difference compares two snapshots field by field in a fixed order. For
 * assignments, Elements and RestoreElements do the same for the script variables' elements, and
 * RunAssign runs the command as the current instruction of a throwaway thread.
 */
#include "support/expr_paths.h"

#include <cstring>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/variables.h"

namespace {

// One snapshot: the result value and everything the evaluator leaves in the globals.
struct State {
    int64_t value;
    int64_t int0;
    uint64_t float0;  // the bits, so NaN and -0.0 compare exactly
    uint16_t string0;
    LastVarRef ref;
    uint8_t mode;
    uint8_t exprError;
    std::string report;
    bool quit;
};

State Take(int64_t value) {
    State s{value, g_valueStack.ints[0], 0, g_valueStack.strings[0], g_lastVarRef, g_evalMode, g_exprError,
            g_errorText, g_quitRequested.load()};
    // Slot 0's double is copied as raw bits by memcpy rather than converted.
    std::memcpy(&s.float0, &g_valueStack.floats[0], sizeof s.float0);
    return s;
}

void Restore(const State& s) {
    g_valueStack.ints[0] = s.int0;
    std::memcpy(&g_valueStack.floats[0], &s.float0, sizeof s.float0);
    g_valueStack.strings[0] = s.string0;
    g_lastVarRef = s.ref;
    g_evalMode = s.mode;
    g_exprError = s.exprError;
    // Copies the text back into the error buffer together with its terminating zero.
    std::memcpy(g_errorText, s.report.c_str(), s.report.size() + 1);
    g_quitRequested.store(s.quit);
}

std::string Differ(const char* what, int64_t bytes, int64_t fast) {
    return std::string(what) + ": interpreter " + std::to_string(bytes) + ", translation " + std::to_string(fast);
}

// Returns at the first field that differs, checked in this order, so a test sees one difference
// even when several follow from it. An empty string means every field agrees. Index slots beyond
// indexCount are compared as well.
std::string Difference(const State& a, const State& b) {
    if (a.value != b.value) return Differ("value", a.value, b.value);
    if (a.int0 != b.int0) return Differ("slot 0 int", a.int0, b.int0);
    // The double bits are shown as a signed 64-bit number only for the message.
    if (a.float0 != b.float0) return Differ("slot 0 double bits", static_cast<int64_t>(a.float0), static_cast<int64_t>(b.float0));
    if (a.string0 != b.string0) return Differ("slot 0 string", a.string0, b.string0);
    if (a.ref.variable != b.ref.variable) return Differ("variable", a.ref.variable, b.ref.variable);
    if (a.ref.element != b.ref.element) return Differ("element", a.ref.element, b.ref.element);
    if (a.ref.declarationMode != b.ref.declarationMode) return Differ("declaration mode", a.ref.declarationMode, b.ref.declarationMode);
    if (a.ref.reference != b.ref.reference) return Differ("reference", a.ref.reference, b.ref.reference);
    if (a.ref.sigil != b.ref.sigil) return Differ("sigil", a.ref.sigil, b.ref.sigil);
    if (a.ref.indexCount != b.ref.indexCount) return Differ("index count", a.ref.indexCount, b.ref.indexCount);
    for (int k = 0; k < MAX_INDICES; ++k) {
        if (a.ref.indices[k] != b.ref.indices[k]) return Differ(("index " + std::to_string(k)).c_str(), a.ref.indices[k], b.ref.indices[k]);
    }
    if (a.mode != b.mode) return Differ("mode", a.mode, b.mode);
    if (a.exprError != b.exprError) return Differ("g_exprError", a.exprError, b.exprError);
    if (a.report != b.report) return "report: interpreter \"" + a.report + "\", translation \"" + b.report + "\"";
    if (a.quit != b.quit) return Differ("quit request", a.quit, b.quit);
    return "";
}

}  // namespace

// The expression is translated first, and a negative index means it had no translation. The
// globals are snapshotted before the interpreter runs and put back before the translation runs, so
// both runs start alike.
std::string CompareExprPaths(const uint8_t* expr, uint32_t length, bool* translated) {
    CompiledExprSet set;
    const int32_t index = set.Add(expr, length);
    set.Finish();
    if (translated) *translated = index >= 0;
    const State before = Take(0);
    const State bytes = Take(EvalIntExpr(expr, length));
    Restore(before);
    const State fast = Take(EvalIntCompiled(set.Get(index), expr, length));
    return Difference(bytes, fast);
}

namespace {

// Every element of the script variables 1000..variables-1, as text.
std::vector<std::string> Elements(uint32_t variables) {
    std::vector<std::string> out;
    // The loop also stops at g_variableCount, so `variables` may exceed the number of variables
    // that exist.
    for (uint32_t n = FIRST_SCRIPT_VARIABLE; n < variables && n < g_variableCount; ++n) {
        const VariableRecord& var = g_variables[n];
        for (int64_t e = 0; e < var.count; ++e) {
            // Each element becomes text so that ints, double bits and strings can share one list.
            // Doubles are stored as their bit pattern, as in State.
            if (var.type == VAR_INT) out.push_back(std::to_string(var.ints[e]));
            if (var.type == VAR_FLOAT) {
                uint64_t bits;
                std::memcpy(&bits, &var.floats[e], sizeof bits);
                out.push_back(std::to_string(bits));
            }
            if (var.type == VAR_STRING) out.push_back(var.strings[e]);
        }
    }
    return out;
}

// Walks the variables in the same order as Elements, so entry k of the list goes back to the
// element it came from. The variables' types and counts must not change between the two calls.
void RestoreElements(const std::vector<std::string>& elements, uint32_t variables) {
    size_t k = 0;
    for (uint32_t n = FIRST_SCRIPT_VARIABLE; n < variables && n < g_variableCount; ++n) {
        VariableRecord& var = g_variables[n];
        for (int64_t e = 0; e < var.count; ++e, ++k) {
            if (var.type == VAR_INT) var.ints[e] = std::stoll(elements[k]);
            if (var.type == VAR_FLOAT) {
                const uint64_t bits = std::stoull(elements[k]);
                std::memcpy(&var.floats[e], &bits, sizeof bits);
            }
            if (var.type == VAR_STRING) SetStringElement(n, e, elements[k].data(), elements[k].size());
        }
    }
}

// Runs CmdAssign on the two records as the current instruction of a thread of its own.
void RunAssign(const std::string& data, const ArgumentRecord* records, const CompiledExpr* const* translations) {
    // A zeroed thread whose one instruction has two argument records. argCounts and argRecords
    // point at locals of this frame, so the thread is valid only until this function returns.
    ScriptThread thread{};
    const uint8_t count = 2;
    const ArgumentRecord* first = records;
    thread.argCounts = &count;
    thread.argRecords = &first;
    thread.exprData = reinterpret_cast<const uint8_t*>(data.data());
    // compiledArgs is null when the interpreter run is wanted.
    thread.compiledArgs = translations ? &translations : nullptr;
    ScriptThread* previous = g_currentThread;
    // The handlers find their arguments through g_currentThread and instruction 0. The previous
    // thread is put back at the end.
    g_currentThread = &thread;
    g_currentPc = 0;
    // The handler the script loader installs for these records.
    const bool planned = translations && translations[0] && translations[0]->assign;
    if (planned) {
        PlannedAssignHandler(*translations[0]->assign)();
    } else {
        CmdAssign();
    }
    g_currentThread = previous;
}

}  // namespace

std::string CompareAssignPaths(const std::string& target, uint8_t op, const std::string& value, uint8_t kind,
                               uint32_t variables) {
    // The value bytes follow the target bytes in one buffer. The value record carries
    // target.size() as well as its own size.
    const std::string data = target + value;
    const ArgumentRecord records[2] = {{0, 0, 1, op, static_cast<uint32_t>(target.size()), 0},
                                       {1, 0, kind, 0, static_cast<uint32_t>(value.size()), static_cast<uint32_t>(target.size())}};
    CompiledExprSet set;
    const int32_t targetIndex = set.Add(reinterpret_cast<const uint8_t*>(target.data()), static_cast<uint32_t>(target.size()));
    const int32_t valueIndex = set.Add(reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()));
    // Joins the two translations into one assignment with the operator and value kind; this must
    // happen before Finish.
    set.AddAssignment(targetIndex, valueIndex, op, kind);
    set.Finish();
    const CompiledExpr* translations[2] = {set.Get(targetIndex), set.Get(valueIndex)};

    const State before = Take(0);
    // The elements are recorded before the interpreter run and written back before the translated
    // run, so both assignments see the same starting values.
    const std::vector<std::string> elements = Elements(variables);
    RunAssign(data, records, nullptr);
    const State bytes = Take(0);
    const std::vector<std::string> bytesElements = Elements(variables);
    Restore(before);
    RestoreElements(elements, variables);
    RunAssign(data, records, translations);
    // The globals are compared first, and the elements only when the globals agree. Index k counts
    // across every listed variable's elements in order.
    const std::string difference = Difference(bytes, Take(0));
    if (!difference.empty()) return difference;
    const std::vector<std::string> fastElements = Elements(variables);
    for (size_t k = 0; k < fastElements.size(); ++k) {
        if (fastElements[k] != bytesElements[k]) {
            return "element " + std::to_string(k) + ": interpreter " + bytesElements[k] + ", translation " + fastElements[k];
        }
    }
    return "";
}

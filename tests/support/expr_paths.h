// Runs one expression through the byte interpreter and through its translation (the fast path),
// each from the same starting state, and compares what they give and leave behind: the value,
// the first value-stack slot, g_lastVarRef, g_exprError, the evaluation mode, the report and the
// quit request. Used by the property test and the evaluator's fuzz harness.
#pragma once

#include <cstdint>
#include <string>

// "" when both paths agree, else the first difference. *translated tells whether the expression
// had a translation (without one both paths are the interpreter).
std::string CompareExprPaths(const uint8_t* expr, uint32_t length, bool* translated = nullptr);

// The assignment command (`target op= value`, value of evaluator kind `kind`) run with and without
// the records' translations, from the same state; also compares every element of the script
// variables below `variables`.
std::string CompareAssignPaths(const std::string& target, uint8_t op, const std::string& value, uint8_t kind,
                               uint32_t variables);

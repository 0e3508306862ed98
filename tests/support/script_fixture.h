// Helpers for script-machine tests: compile scripts with qzasm, write a compiled set into the
// working folder, and run hand-built code on a thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qzasm/assembler.h"
#include "qzasm/formats.h"

struct ScriptThread;

// Compiles the sources; a failure fails the test and gives an empty set.
CompiledSet AssembleOrFail(const std::vector<SourceFile>& sources);
// Writes the set's files into `folder` (relative to the working folder).
void WriteCompiledSetTo(const CompiledSet& set, const std::filesystem::path& folder);
// Loads the canonical command list into the command table (as LoadCommandTable does).
void LoadCanonicalCommands();
// A qzc.qzb image as another compiler may write it: the canonical list, but with every argument
// that names an output variable declared as a number.
std::string QzcDeclaringOutputsAsNumbers();
// Builds a script from hand-made code as script `n` of `count` scripts, and points the thread
// "SYSTEM" at its instruction 0; the thread is returned.
ScriptThread* RunCodeOnSystemThread(const ScriptCode& code);

// The engine's modules in start order, and the command tables of its folders. `main`, the test
// fixture and the benchmarks start and end the engine by walking this one list.
#pragma once

#include <span>

struct EngineModule {
    const char* name;
    int (*init)();       // 0, or nonzero when the module could not start; null: nothing to do
    void (*shutdown)();  // null: nothing to do
};

// Every module of the engine, in start order; they end in the reverse order.
extern const std::span<const EngineModule> g_engineModules;

// Starts `modules` in order. When one fails, the ones started before it are shut down again and
// the result is -1; else 0.
int InitModules(std::span<const EngineModule> modules);
// Shuts `modules` down in the reverse order.
void ShutdownModules(std::span<const EngineModule> modules);

// Installs the command table of every folder that owns script commands; 0, or -1 after
// reporting a command number claimed twice.
int InstallCommandHandlers();

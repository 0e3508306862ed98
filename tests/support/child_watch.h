// Programs that the engine starts, watched by a test from outside: their process ids come from
// files they write, and the test sees whether they run and whether they were reaped.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

// Waits until `file` holds a process id (a program writes it when it starts) and returns it.
int AwaitPidFile(const std::filesystem::path& file);
// Whether the process runs: a process that ended and was not reaped yet does not.
bool ProcessRuns(int pid);
// Kills the process and waits until whoever watches it has reaped it. Both waits end the test
// program with a message when what they wait for does not come (support/wait_limit.h).
void KillAndAwaitReaping(int pid);
// A thread that sets `flag` once `file` holds a process id: the quit request raised while the
// engine waits for the program that wrote it.
std::thread SetFlagOnceStarted(const std::filesystem::path& file, std::atomic<bool>* flag);

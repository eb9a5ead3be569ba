#pragma once
#include <cstddef>

namespace plat {
struct CrashInfo;
}

namespace KSL {
namespace Debug {

// Runs the function so that a fault inside it (on this thread) writes the crash report, collects
// the crash files and ends the program with a failure exit code; otherwise returns its result.
int GuardedCall(int (*function)());

// Called once on the first crash after the report, from the crashing thread in signal context
// (the game objects' handle usage).
using CrashHook = void (*)();
CrashHook SetCrashHook(CrashHook hook);
// Writes the scripts' part of the report (realm folder, last script lines) in signal context.
CrashHook SetCrashScriptSection(CrashHook hook);

// Off by default: raw stack and code bytes can hold secrets (passwords typed, session keys), so
// reports keep to registers, addresses and symbols unless this debug setting asks for memory.
void SetCrashMemoryDump(bool on);

// The name of a fault as reports print it.
const char* GetExceptionName(int signal, int code, bool stackOverflow);

// Marks the crash, writes the report once per run and runs the crash hook once.
void ExceptionFilter(const plat::CrashInfo& info);
// Writes the report into the log and the dump file.
void PrintErrorInfo(const plat::CrashInfo& info);
// Closes the log, collects the crash files and ends the process.
[[noreturn]] void CrashHandler();

// folder + "/" (unless empty or already there) + user + "-" + base + extension.
void CrashFileName(const char* folder, const char* base, const char* extension, char* out, size_t size);
// Moves the log and the dump to their crash names and copies both into the crash folder (into a
// subfolder named after the crashing function when it is known).
void CollectCrashFiles();
// Copies the crash folder's copy of the log to "crash.log" in the working folder.
void CopyCrashLog();
// The plain name of the function that faulted; empty when unknown.
const char* GetCrashingFunctionName();
void SetCrashingFunctionName(const char* name);

} // namespace Debug
} // namespace KSL

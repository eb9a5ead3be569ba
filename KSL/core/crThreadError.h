#pragma once

namespace KSL::Debug {

constexpr int kThreadMessageSlots = 32;
constexpr int kThreadMessageSize = 2048;

// The calling thread's message buffer (kThreadMessageSize bytes), claimed on first use; null when
// every slot belongs to other threads.
char* GetThreadMessageBuffer();
// The calling thread's text, or null when the thread never claimed a slot.
const char* FindThreadMessageBuffer();

// Writes "kind -> detail" (or "kind -> no other information available") into the calling thread's
// buffer and returns the kind unchanged, so a failing site can `return SetThreadError(...)`.
const char* SetThreadError(const char* kind, const char* detail = nullptr);
const char* SetThreadErrorF(const char* kind, const char* detailFormat, ...) __attribute__((format(printf, 2, 3)));

// Records the location of the last error and copies the thread's message to the debugger output.
void TraceError(const char* file, int line);
const char* GetErrorFile();
int GetErrorLine();

// Clears the table and derives the source root from the executable's path; once, at start.
void InitRoot();
// Source root of an executable path: the parent of the folder that holds "/Bin/", else "../".
void DeriveSourceRoot(const char* executablePath, char* root, int rootSize);

} // namespace KSL::Debug

#define KSL_TRACE_ERROR() ::KSL::Debug::TraceError(__FILE__, __LINE__)

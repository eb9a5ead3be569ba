#pragma once
#include <cstdint>

namespace KGE {

// The developer console is a script (UI.AddConsoleLog). Text for it is written at once while the
// console exists (the game frame exists and the interface has set "LuaConsole"), otherwise queued
// in arrival order until it does.
void ConsoleError(const char* text);        // console and log, as an error line
void ConsoleLog(const char* text);          // console and log
void ConsoleOutput(const char* text);       // console only
// Console only, from the error-log writer on any thread: queued, never taking the game lock, and
// shown when the thread that runs the scripts next delivers the queue.
void ConsoleOutputLocked(const char* text);
void FlushConsoleQueue();
void ConsoleWrite(const char* text); // one line into the console now
// The log's console echoes (plain and from the error log) are queued for this console: boot
// installs them, shutdown removes them.
void ConsoleInstallLogSinks();
void ConsoleRemoveLogSinks();
// The application tells the console whether its game frame exists.
void ConsoleSetGameFrameExists(bool exists);

namespace Game {
// Calls terminal.<name>() now, or on the render thread queues it for the script thread.
void CallTerminalFunction(const char* name);
// The script thread runs the queued terminal calls, in order, once per game step.
void RunQueuedTerminalCalls();
// The thread that owns the render device.
void SetRenderThreadId(uint32_t threadId);
} // namespace Game

} // namespace KGE

/*
 * Reports script errors and failed script asserts in a modal dialog and hands back whether the
 * user wants to debug. LuaError and LuaAssert share one path, Report, which lets a single report
 * through at a time and keeps a separate Ignore All switch for each kind. ShowAssertDialog can
 * also be called directly and then asks regardless of these switches.
 */
#include "KSL/term/crAssert.h"

#include "KSL/core/crDebug.h"
#include "platform/dialog/dlgMessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KSL {
namespace Debug {

std::atomic<bool> g_LuaErrorMessage{true};
std::atomic<bool> g_AssertMessage{true};

namespace {

// The message area of the dialog holds this many bytes.
constexpr size_t kMessageCapacity = 447;
// Abort means the run failed: the exit code must say so to whoever started the game.
constexpr int kAbortExitCode = 3;

std::atomic<bool> s_errorDialogAllowed{true};
std::atomic<bool> s_assertDialogAllowed{true};
std::atomic<bool> s_reportInProgress{false};

void LogHeadlessBox(const char* text)
{
    KSL_PRINTF(g_catDebug, "%s", text);
}

// Cuts at the capacity without splitting a UTF-8 sequence.
std::string CutMessage(const char* message)
{
    std::string text = message ? message : "";
    if (text.size() > kMessageCapacity) {
        size_t end = kMessageCapacity;
        // text[end] is the first byte cut off; while it is a continuation byte, the character
        // before the cut is incomplete. With a three-byte character at 446 to 448, end steps from
        // 447 to 446 and the whole character goes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

bool Report(const char* message, const char* caption, std::atomic<bool>& allowed)
{
    bool expected = false;
    // A report raised while another is open gives up at once instead of waiting and answers "do
    // not debug".
    if (!s_reportInProgress.compare_exchange_strong(expected, true))
        return false;
    bool debug = false;
    if (allowed && g_LuaErrorMessage) {
        switch (ShowAssertDialog(message, caption)) {
        case kAssertAbort: FlushLog(); exit(kAbortExitCode);
        case kAssertIgnoreAll: allowed = false; break;
        case kAssertDebug: debug = true; break;
        default: break;
        }
    }
    s_reportInProgress = false;
    return debug;
}

} // namespace

int ShowAssertDialog(const char* message, const char* caption)
{
    static const plat::MessageBoxButton buttons[] = {{kAssertDebug, "&Debug"},
                                                     {kAssertAbort, "&Abort"},
                                                     {kAssertIgnore, "&Ignore"},
                                                     {kAssertIgnoreAll, "Ig&nore All"}};
    plat::SetDialogLogSink(LogHeadlessBox);
    const std::string text = CutMessage(message);
    plat::MessageBoxRequest request;
    request.title = caption;
    request.message = text.c_str();
    request.kind = plat::MessageBoxKind::Error;
    request.buttons = buttons;
    request.buttonCount = 4;
    request.defaultId = kAssertIgnore;
    request.escapeId = kAssertIgnore;
    return plat::ShowMessageBox(request);
}

bool LuaError(const char* message)
{
    return Report(message, "Lua error", s_errorDialogAllowed);
}

bool LuaAssert(const char* file, int line, const char* message)
{
    const char* position = ShortSourceName(file ? file : "");
    char text[1024];
    // Both results of ShortSourceName carry one character too many: "@data\ai\boss.lua" yields
    // "\ai\boss.lua", and a plain "@boss.lua" comes back whole. An empty name has nothing to skip.
    // Longer texts are cut to 1023 bytes.
    snprintf(text, sizeof text, "%s(%d): %s", *position ? position + 1 : position, line, message ? message : "");
    return Report(text, "Lua assert failed", s_assertDialogAllowed);
}

const char* ShortSourceName(const char* path)
{
    int found = 0;
    for (const char* p = path + strlen(path); p > path;)
        if (*--p == '\\' && ++found == 2)
            return p;
    return path;
}

void ResetAssertSwitches()
{
    s_errorDialogAllowed = true;
    s_assertDialogAllowed = true;
}

} // namespace Debug
} // namespace KSL

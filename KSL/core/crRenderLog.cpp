/*
 * Builds renderer errors as single messages, led by the result's name or code, and sends them to
 * the debug log.
 */
#include "KSL/core/crRenderLog.h"

#include "KSL/core/crDebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace KSL {
DebugCategory g_catDX9(5, "DX9");
DebugCategory g_catKR(5, "KR");
} // namespace KSL

namespace KR {

namespace {
std::atomic<ResultNamer> s_namer{nullptr};
std::mutex s_lock; // keeps the lines of different threads apart
} // namespace

void SetResultNamer(ResultNamer namer)
{
    s_namer.store(namer);
}

void LogError(int32_t result, const char* format, ...)
{
    // Held until KSL_ERROR returns, so the location and text it sets stay together among callers
    // here.
    std::lock_guard<std::mutex> lock(s_lock);
    char text[4096];
    int used = 0;
    if (result != 0) {
        const ResultNamer namer = s_namer.load();
        const char* name = namer ? namer(result) : nullptr;
        used = name ? snprintf(text, sizeof text, "%s\n", name)
                    : snprintf(text, sizeof text, "0x%08x\n", uint32_t(result));
    }
    va_list args;
    va_start(args, format);
    // Continues over the prefix's terminator: result 1 without a name gives 11 characters, leaving
    // 4085 bytes; longer messages are cut.
    vsnprintf(text + used, sizeof text - size_t(used), format, args);
    va_end(args);
    // Passed through %s so that percent signs in the finished text are not read as conversions.
    KSL_ERROR(KSL::g_catDX9, "%s", text);
}

void LogUnsupportedVideoCard()
{
    if (KSL::g_catKR.enabled)
        KSL_FATAL("%s", "[[KGE_1650][You need a supported DX9-compatible video card with a recent driver to play this "
                        "game. Check our web site for a list of supported chipsets.][]]");
}

} // namespace KR

/*
 * Checks the exact text of render errors in the log and the start of the fatal message about the
 * video card. The result namer and the message hook are global, so both are set back to null after
 * use.
 */
#include "KSL/core/crRenderLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* NameResult(int32_t result)
{
    return result == -2005530520 ? "DEVICELOST" : nullptr;
}

std::string g_fatal;
void RecordFatal(const char* text, const char*, int)
{
    g_fatal = text;
}

} // namespace

TEST(RenderLog, ErrorLinesCarryTheResultNameAndStaySeparate)
{
    testsupport::LogCapture log("render-log");
    // With result 0 the message follows the tag directly. Any other result used here takes the
    // tag's line, and the message moves to the next one.
    KR::LogError(0, "first %d", 1);
    KR::LogError(0, "second");
    // No namer is installed yet, so the result is written in hexadecimal.
    KR::LogError(0x12345678, "unnamed");
    KR::SetResultNamer(&NameResult);
    KR::LogError(-2005530520, "reset failed");
    KR::SetResultNamer(nullptr);
    const std::string text = log.Text();
    for (const char* line : {"[DX9 Error] first 1\n", "[DX9 Error] second\n", "[DX9 Error] 0x12345678\nunnamed\n",
                             "[DX9 Error] DEVICELOST\nreset failed\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(RenderLog, UnsupportedVideoCardIsFatalThroughTheHook)
{
    testsupport::LogCapture log("video-card");
    KSL::Debug::SetMessageHook(&RecordFatal);
    KR::LogUnsupportedVideoCard();
    KSL::Debug::SetMessageHook(nullptr);
    // Only the start of the message is compared; the text after it is left open.
    EXPECT_EQ(g_fatal.rfind("[[KGE_1650][You need a supported DX9-compatible video card", 0), 0u);
}

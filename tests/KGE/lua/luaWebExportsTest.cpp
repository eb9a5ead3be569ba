/*
 * Drives the script functions for bug reports and downloads from Lua text and checks them against
 * an HTTP server on this machine. A transfer is begun with an address of that server, polled until
 * the first result of its status function is false, and then ended, which makes room for the next
 * one. Refusals show in the number of results a call gives back and in the text on the captured
 * console, and the server's request list tells which reports were sent.
 */
#include "ScriptFilesFixture.h"

#include "KGE/lua/web/luaWebExports.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <nettle/sha2.h>

#include <chrono>
#include <thread>

namespace {

using testsupport::LoopbackHttpServer;

// Gives two lowercase hex digits per byte, so 32 digest bytes become 64 characters, the form in
// which the tests hand a hash to DownloadBegin.
std::string Sha256Hex(const std::string& bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    for (uint8_t byte : digest) {
        // Room for two digits and the closing null; %02x keeps the leading zero, so byte 10 gives
        // 0a.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

class WebExports : public ScriptFilesTest {
protected:
    // The handler reads m_payload through this, so m_payload is declared before m_server: it is
    // built first and destroyed last.
    WebExports()
        : m_payload(100000, 'p'), m_server([this](const LoopbackHttpServer::Request& request) {
              if (request.target == "/file")
                  return LoopbackHttpServer::Answer(200, m_payload);
              // A 302 counts as a delivered report: the test finds the failed flag false for /bug,
              // but true after the 404 for /gone.
              if (request.target == "/bug")
                  return LoopbackHttpServer::Answer(302);
              return LoopbackHttpServer::Answer(404, "missing");
          })
    {}
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        KGE::LuaRegisterWebFunctions(L);
    }
    void TearDown() override
    {
        // Transfers are ended here, while the server, a member of this fixture, still exists to
        // answer them.
        KGE::LuaEndWebTransfers();
        ScriptFilesTest::TearDown();
    }
    // Waits (at most a few seconds) until the status function's first result is false.
    void WaitUntilFinished(const char* status)
    {
        // The parentheses cut the call to its first result, so the other results of a status
        // function do not reach Eval.
        const std::string running = std::string("(") + status + "())";
        // 500 waits of 10 ms make about 5 seconds. Running out of them raises no failure here, so
        // the expectations after the call must catch a transfer that is still running.
        for (int i = 0; i < 500 && Eval(running.c_str()) == "true"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The single quotes make the address a Lua string literal within the script text.
    std::string Url(const char* path) { return "'" + m_server.Url(path) + "'"; }
    std::string Call(const std::string& text) { return Eval(text.c_str()); }

    std::string m_payload;
    LoopbackHttpServer m_server;
};

TEST_F(WebExports, OneBugReportAtATime)
{
    testsupport::LogCapture log("web-exports");
    WriteFile("scratch/web-exports/logs/game.log", "log text");
    CaptureConsole();
    EXPECT_EQ(Eval("table.concat({tostring(ReportBugStatus())}, ',')"), "false");
    const std::string begin =
        "ReportBetaBugBegin(" + Url("/bug") + ", 'Broken', 'Steps', 'scratch/web-exports/logs/game.log')";
    EXPECT_EQ(Call(begin), "true");
    // select('#', ...) counts results, which tells a refusal, with none, from a call that answers
    // false or nil.
    EXPECT_EQ(Call("select('#', " + begin + ")"), "0");
    EXPECT_NE(ConsoleText().find("Only one bug can be reported at the same time!"), std::string::npos);
    WaitUntilFinished("ReportBugStatus");
    EXPECT_EQ(Eval("table.concat({tostring(ReportBugStatus()), tostring(select(2, ReportBugStatus()))}, ',')"),
              "false,false");
    Run("ReportBugEnd()");
    // One request for two begin calls: the refused one sent nothing.
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_NE(m_server.Requests()[0].body.find("Broken"), std::string::npos);
    EXPECT_NE(m_server.Requests()[0].body.find("log text"), std::string::npos);

    // A file outside the log and crash folders is refused, and so is the report.
    EXPECT_EQ(Call("select('#', ReportBetaBugBegin(" + Url("/bug") + ", 's', 'd', 'x'))"), "0");
    EXPECT_NE(ConsoleText().find("The bug report was not sent: Access Denied -> x is no file of the log or crash folders"),
              std::string::npos);
    // The begin call still answers true for an address that will give 404; the failure shows only
    // in the status.
    EXPECT_EQ(Call("ReportBetaBugBegin(" + Url("/gone") + ", 's', 'd', '')"), "true");
    WaitUntilFinished("ReportBugStatus");
    EXPECT_EQ(Eval("select(2, ReportBugStatus())"), "true"); // failed
    Run("ReportBugEnd()");

    EXPECT_EQ(Eval("select('#', ReportBetaBugBegin('http://example.org/bug', 's', 'd', 'x'))"), "0");
    EXPECT_NE(ConsoleText().find("Bug reports are sent over https only"), std::string::npos);
    // This address meets the https rule, but the call has three arguments where the others pass
    // four.
    EXPECT_EQ(Eval("select('#', ReportBetaBugBegin('https://example.org/bug', 's'))"), "0");
    // Plain http only to this machine, named as the whole host the request would go to. The texts
    // are script literals: a doubled backslash is one backslash.
    for (const char* address : {"http://localhost:x@127.0.0.2/bug", "http://localhost@example.org/bug",
                                "http://127.0.0.1.example.org/bug", "http://localhostx/bug", "http://127.0.0.1:80x/bug",
                                R"(http://127.0.0.1\\@127.0.0.2:8766/bug)", "http://127.0.0.1%2f@127.0.0.2/bug",
                                "ftp://127.0.0.1/bug", "not an address"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Call(std::string("select('#', ReportBetaBugBegin('") + address + "', 's', 'd', 'x'))"), "0");
    }
    // The two are /bug and /gone; the refused calls added none.
    EXPECT_TRUE(m_server.Requests().size() == 2u);
}

TEST_F(WebExports, FullReportFormChecksItsTexts)
{
    CaptureConsole();
    // The count is compared as text: "1" for a call that answers, "0" for one refused over its
    // arguments. The value of the answer is not checked.
    const struct {
        const char* call;
        const char* count;
    } cases[] = {
        {"ReportBugBegin('1', '2', '3', '4', '5', '6', '7')", "1"},
        {"ReportBugBegin('1', '2', '3', '4', '5', '6', '7', '8')", "1"},
        {"ReportBugBegin('1', '2', '3', '4', '5', '6', '7', 8)", "1"}, // the eighth is optional
        {"ReportBugBegin('1', '2', '3', '4', '5', '6', 7)", "0"},
        {"ReportBugBegin('1', '2', '3')", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval((std::string("select('#', ") + c.call + ")").c_str()), c.count) << c.call;
    EXPECT_NE(ConsoleText().find("arg 7 - 'string' expected"), std::string::npos);
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(WebExports, VerifiedDownloadIsInstalled)
{
    CaptureConsole();
    // With no download begun these give no results at all, unlike ReportBugStatus, which answers
    // false when idle.
    EXPECT_EQ(Eval("select('#', DownloadStatus())"), "0");
    EXPECT_EQ(Eval("select('#', DownloadEnd())"), "0");
    EXPECT_EQ(Call("select('#', DownloadBegin(" + Url("/file") + ", 0))"), "0");
    // 200000 is more than the 100000 bytes served, so the second argument need not match the size
    // of the file.
    EXPECT_EQ(Call("DownloadBegin(" + Url("/file") + ", 200000, '" + Sha256Hex(m_payload) + "')"), "true");
    EXPECT_EQ(Call("select('#', DownloadBegin(" + Url("/file") + ", 200000))"), "0");
    EXPECT_NE(ConsoleText().find("Only one download can be executed at the same time!"), std::string::npos);
    WaitUntilFinished("DownloadStatus");
    EXPECT_EQ(Eval("select(2, DownloadStatus())"), "false");
    EXPECT_EQ(Eval("DownloadSize()"), "100000");
    // A refused target ends the download: a later call finds none to install.
    EXPECT_EQ(Eval("select(2, DownloadEnd('../outside.bin'))"), "Access Denied");
    EXPECT_EQ(Eval("select('#', DownloadEnd('AppData/scripts/got.bin'))"), "0");
    EXPECT_FALSE(std::filesystem::exists("AppData/scripts/got.bin"));
    EXPECT_FALSE(std::filesystem::exists("AppData/download.tmp"));
    // The refused end discarded the bytes, so the file has to be fetched again before it can be
    // installed.
    EXPECT_EQ(Call("DownloadBegin(" + Url("/file") + ", 200000, '" + Sha256Hex(m_payload) + "')"), "true");
    WaitUntilFinished("DownloadStatus");
    EXPECT_EQ(Eval("DownloadEnd('AppData/scripts/got.bin')"), "true");
    EXPECT_EQ(ReadFile("AppData/scripts/got.bin"), m_payload);
    EXPECT_FALSE(std::filesystem::exists("AppData/download.tmp"));
    EXPECT_EQ(Eval("select('#', DownloadSize())"), "0");
}

TEST_F(WebExports, UnverifiedOrFailedDownloadsAreNeverInstalled)
{
    EXPECT_EQ(Call("DownloadBegin(" + Url("/file") + ", 200000)"), "true");
    WaitUntilFinished("DownloadStatus");
    // Position 0 means that the reason begins with this text. Without a hash the transfer can
    // finish, but its file is not installed.
    EXPECT_EQ(Eval("select(2, DownloadEnd('AppData/scripts/got.bin'))").find("Download not verified"), 0u);
    // The refusal ends the download: its bytes are gone and the next one may begin.
    EXPECT_FALSE(std::filesystem::exists("AppData/download.tmp"));
    EXPECT_FALSE(std::filesystem::exists("AppData/scripts/got.bin"));
    EXPECT_EQ(Eval("select('#', DownloadEnd())"), "0");

    // The text has the 64 characters of a real hash, so the download begins and the mismatch shows
    // only once it has finished.
    EXPECT_EQ(Call("DownloadBegin(" + Url("/file") + ", 200000, '" + std::string(64, '0') + "')"), "true");
    WaitUntilFinished("DownloadStatus");
    EXPECT_EQ(Eval("select(2, DownloadStatus())"), "true"); // the hash did not match
    EXPECT_EQ(Eval("DownloadEnd('AppData/scripts/got.bin')"), "false");
    EXPECT_FALSE(std::filesystem::exists("AppData/scripts/got.bin"));
    EXPECT_FALSE(std::filesystem::exists("AppData/download.tmp"));
}

} // namespace

/*
 * Runs the downloader and the web posts against an HTTP server inside the test process, which
 * chooses its answer by path. Both kinds of request work in the background: a test starts one,
 * lets Finish poll until it ends, and then looks at the failure flag, the block and the requests
 * the server recorded. Downloads write into a memory block shared with the fixture, so what a
 * failed or stopped download leaves behind can be seen there. The posting tests also cover the
 * size limit and which files a bug report may attach.
 */
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/web/crDownloader.h"
#include "KSL/web/crWebPost.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testsupport::LoopbackHttpServer;

// Waits for a background request to end; false after five seconds.
template <class Request>
bool Finish(Request& request)
{
    for (int i = 0; i < 500 && request.IsRunning(); ++i)
        plat::SleepMs(10);
    // Asks once more after the loop, so a request that ended during the last sleep still counts as
    // finished.
    return !request.IsRunning();
}

std::string BlockText(KSL::IBlock* block)
{
    std::string text(block->GetSize(), '\0');
    // Read returns null on success and an error text otherwise. The string is given its full size
    // first because the read fills it in place.
    EXPECT_EQ(block->Read(0, text.data(), static_cast<uint32_t>(text.size())), nullptr);
    return text;
}

class Download : public ::testing::Test {
protected:
    Download()
        : m_payload(150000, '\0'), m_server([this](const LoopbackHttpServer::Request& request) {
              if (request.target == "/file")
                  return LoopbackHttpServer::Answer(200, m_payload);
              if (request.target == "/cut") {
                  LoopbackHttpServer::Response response = LoopbackHttpServer::Answer(200, m_payload.substr(0, 1000));
                  // Announces 5000 bytes but sends 1000, so the client sees the connection end in
                  // the middle of the body.
                  response.announcedLength = 5000;
                  return response;
              }
              if (request.target == "/slow") {
                  LoopbackHttpServer::Response response = LoopbackHttpServer::Answer(200, std::string(1 << 20, 's'));
                  // 1 MiB in pieces of 4096 bytes is 256 pieces. At 20 ms each the whole answer
                  // takes about five seconds, long enough to be stopped on the way.
                  response.chunkBytes = 4096;
                  response.chunkDelayMs = 20;
                  return response;
              }
              return LoopbackHttpServer::Answer(404, "missing");
          })
    {
        // The server's handler reads the payload through the fixture at the time of a request, so
        // filling it here, after the server was made but before any download starts, is early
        // enough.
        for (size_t i = 0; i < m_payload.size(); ++i)
            m_payload[i] = static_cast<char>(i * 7);
        KSL::CreateMemBlock(m_block, 4096);
        m_block->SetSize(3); // what a previous download left behind
    }

    KSL::RCPtr<KSL::CDownloader> Get(const char* path, uint32_t expected)
    {
        KSL::RCPtr<KSL::CDownloader> downloader =
            KSL::CreateDownloader(m_server.Url(path).c_str(), expected, "Game/1.0", m_block);
        return downloader;
    }

    // Declared before the server, so it is built first and destroyed last: the handler never
    // outlives the bytes it serves.
    std::string m_payload;
    LoopbackHttpServer m_server;
    KSL::RCPtr<KSL::IBlock> m_block;
};

// A memory block that notes the length of every write.
class WriteLog : public KSL::CMemBlock {
public:
    WriteLog() : KSL::CMemBlock(4096) {}
    const char* Write(uint32_t offset, const void* data, uint32_t length) override
    {
        // Notes the length before passing the write on, so a write that fails is listed as well.
        writes.push_back(length);
        return KSL::CMemBlock::Write(offset, data, length);
    }
    std::vector<uint32_t> writes;
};

TEST_F(Download, AWholeFileWithinTheLimitArrivesInChunks)
{
    auto* log = new WriteLog;
    // The block takes over ownership, and the raw pointer stays valid while m_block holds it. This
    // must come before Get, which hands m_block to the downloader.
    m_block = log;
    auto downloader = Get("/file", 200000);
    downloader->Start();
    ASSERT_TRUE(Finish(*downloader));
    EXPECT_FALSE(downloader->IsFailed());
    EXPECT_EQ(downloader->GetDownloaded(), 150000u);
    EXPECT_EQ(BlockText(downloader->GetBlock().Get()), m_payload);
    // 65536 + 65536 + 18928 = 150000: full chunks of 64 KiB and then the rest. The 200000 passed
    // to Get is an upper limit, not the exact size.
    EXPECT_EQ(log->writes, (std::vector<uint32_t>{65536, 65536, 18928}));
    EXPECT_EQ(m_server.Requests().at(0).Header("User-Agent"), "Game/1.0");
}

TEST_F(Download, FailuresLeaveNoPartialFile)
{
    // Three ways to fail: an error status, a body cut short while well within its limit, and a
    // file of 150000 bytes against a limit of 100000.
    for (auto [path, expected] : {std::pair{"/nothing", 1000u}, {"/cut", 10000u}, {"/file", 100000u}}) {
        // Gives the block a size again for each case; otherwise the 0 checked below could be left
        // over from the case before.
        m_block->SetSize(3);
        auto downloader = Get(path, expected);
        downloader->Start();
        ASSERT_TRUE(Finish(*downloader)) << path;
        EXPECT_TRUE(downloader->IsFailed()) << path;
        EXPECT_EQ(downloader->GetDownloaded(), 0u) << path;
        EXPECT_EQ(m_block->GetSize(), 0u) << path;
    }
}

TEST_F(Download, AGivenHashMustMatch)
{
    // The SHA-256 of the payload, worked out once outside the engine.
    const char* digest = "5E85663355857cb207c276eef105c8b15d765ff85dee925599324062ac75e2d6";
    // The accepted digest mixes upper and lower case, so letter case must not matter. "00" is too
    // short to match, and the last hash differs from the right one only in its final digit, 7 for
    // 6.
    struct Case {
        const char* hash;
        bool fails;
    } cases[] = {{"", false},
                 {digest, false},
                 {"00", true},
                 {"5e85663355857cb207c276eef105c8b15d765ff85dee925599324062ac75e2d7", true}};
    for (const Case& c : cases) {
        // The limit equals the file's size here, so a file that exactly reaches its limit is
        // accepted.
        auto downloader = Get("/file", 150000);
        downloader->SetExpectedHash(c.hash);
        downloader->Start();
        ASSERT_TRUE(Finish(*downloader));
        EXPECT_EQ(downloader->IsFailed(), c.fails) << c.hash;
        // A wrong hash shows only once all the bytes have arrived, and the block is emptied all
        // the same.
        EXPECT_EQ(m_block->GetSize(), c.fails ? 0u : 150000u);
    }
}

TEST_F(Download, StoppingCancelsAndWaitsForTheThread)
{
    auto downloader = Get("/slow", 1 << 20);
    downloader->Start();
    // Time for a few of the 256 pieces to arrive, so Stop interrupts a transfer that is under way.
    plat::SleepMs(150);
    EXPECT_TRUE(downloader->IsRunning());
    // Stopped, not waited out: the slow download never finishes, and nothing of it is kept.
    downloader->Stop();
    // True as soon as Stop returns, without polling: Stop waits for the thread. Being stopped is
    // not reported as a failure.
    EXPECT_FALSE(downloader->IsRunning());
    EXPECT_FALSE(downloader->IsFailed());
    EXPECT_EQ(m_block->GetSize(), 0u);

    // The current download keeps its own reference.
    KSL::SetCurrentDownloader(downloader.Get());
    // One reference is the local variable's and one the current downloader's. Setting null gives
    // the second back.
    EXPECT_EQ(downloader->GetRefCount(), 2);
    KSL::SetCurrentDownloader(nullptr);
    EXPECT_EQ(downloader->GetRefCount(), 1);
}

TEST_F(Download, NothingExpectedReadsNothing)
{
    auto downloader = Get("/file", 0);
    downloader->Start();
    ASSERT_TRUE(Finish(*downloader));
    // A limit of 0 is a case of its own: the file is larger than the limit, as in the failing case
    // above, yet the download ends without an error.
    EXPECT_FALSE(downloader->IsFailed());
    EXPECT_EQ(downloader->GetDownloaded(), 0u);
}

class Posting : public ::testing::Test {
protected:
    Posting()
        : m_server([](const LoopbackHttpServer::Request& request) {
              // Answers 302 to everything but one path, and the tests expect that to count as
              // success.
              return LoopbackHttpServer::Answer(request.target == "/gone" ? 404 : 302);
          })
    {}
    LoopbackHttpServer m_server;
};

TEST_F(Posting, FormsFinishOrFailByTheAnswer)
{
    auto request = KSL::BuildMultipartBody(m_server.Url("/form").c_str(), {{"a", "1"}, {"b", "x y"}}, {});
    ASSERT_TRUE(request);
    request->Start();
    ASSERT_TRUE(Finish(*request));
    EXPECT_FALSE(request->HasFailed());
    ASSERT_EQ(m_server.Requests().size(), 1u);
    // Without files the fields are sent as an ordinary encoded form, not as multipart, with a
    // space written as %20.
    EXPECT_EQ(m_server.Requests()[0].body, "a=1&b=x%20y");
    EXPECT_EQ(m_server.Requests()[0].Header("User-Agent"), "KSL");

    auto gone = KSL::BuildMultipartBody(m_server.Url("/gone").c_str(), {}, {});
    gone->Start();
    ASSERT_TRUE(Finish(*gone));
    EXPECT_TRUE(gone->HasFailed());
    // With neither fields nor files there is nothing to send, so the request becomes a GET.
    EXPECT_EQ(m_server.Requests()[1].method, "GET");
    gone->Stop();
    // Stop also clears the failure flag of a request that has already ended.
    EXPECT_FALSE(gone->HasFailed());

    // No server of the test listens on this port, so the failure comes from the connection and not
    // from a status code.
    auto unreachable = KSL::BuildMultipartBody("http://127.0.0.1:1/", {{"a", "1"}}, {});
    unreachable->Start();
    ASSERT_TRUE(Finish(*unreachable));
    EXPECT_TRUE(unreachable->HasFailed());
}

TEST_F(Posting, FormsOfFourMillionBytesAreRefused)
{
    KSL::RCPtr<KSL::IBlock> big;
    KSL::CreateMemBlock(big, 1 << 20);
    big->SetSize(4000000);
    // Refusal means a null result before anything is sent. None of the requests in this test is
    // started, so only the building is checked.
    EXPECT_FALSE(KSL::BuildMultipartBody("http://127.0.0.1/", {}, {{"file", "f", "binary", big}}));
    big->SetSize(1000);
    EXPECT_TRUE(KSL::BuildMultipartBody("http://127.0.0.1/", {}, {{"file", "f", "binary", big}}));
    // The part's boundary line and headers count: data a few bytes short of the limit is too much.
    big->SetSize(4000000 - 100);
    EXPECT_FALSE(KSL::BuildMultipartBody("http://127.0.0.1/", {}, {{"file", "f", "binary", big}}));
    // 3999900 bytes of data were refused and 3999600 are accepted, so what the part adds around
    // its data lies between about 100 and 400 bytes for this file name and type.
    big->SetSize(4000000 - 400);
    EXPECT_TRUE(KSL::BuildMultipartBody("http://127.0.0.1/", {}, {{"file", "f", "binary", big}}));
}

TEST_F(Posting, BugReportsAttachOnlyLogsAndCrashReports)
{
    testsupport::LogCapture log("web-bug");
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    // The report's file is looked up through the global file system, so a root has to be set
    // before posting. It is shut down again once the last report has been tried.
    KSL::FS::SetRoot(native);
    std::filesystem::create_directories(log.Folder() / "crashes");
    std::ofstream(log.Folder() / "crashes" / "game.crash") << "crash report text";
    std::ofstream(log.Folder() / "secret.txt") << "private text";

    auto report = KSL::PostBugReport(m_server.Url("/bug").c_str(), "It broke", "Steps: none",
                                     "scratch/web-bug/crashes/game.crash");
    ASSERT_TRUE(report);
    // There is no call to Start: PostBugReport returns a request that is already on its way.
    ASSERT_TRUE(Finish(*report));
    EXPECT_FALSE(report->HasFailed());
    // A report whose file is refused or missing is not sent at all, and the error says why.
    EXPECT_FALSE(KSL::PostBugReport(m_server.Url("/bug").c_str(), "Again", "", "scratch/web-bug/secret.txt"));
    EXPECT_EQ(std::string(KSL::Debug::FindThreadMessageBuffer()),
              "Access Denied -> scratch/web-bug/secret.txt is no file of the log or crash folders");
    // This path lies in the permitted folder but has no file, so the report is dropped because the
    // file is missing and not because of where it is.
    EXPECT_FALSE(KSL::PostBugReport(m_server.Url("/bug").c_str(), "Again", "", "scratch/web-bug/crashes/gone.crash"));
    KSL::FS::Shutdown();

    const auto requests = m_server.Requests();
    // Exactly one request shows that neither refused report reached the server, not even without
    // its attachment.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("It broke"), std::string::npos);
    // The attachment carries the bare file name, without the folders of the path that was passed
    // in.
    EXPECT_NE(requests[0].body.find("filename=\"game.crash\""), std::string::npos);
    EXPECT_NE(requests[0].body.find("crash report text"), std::string::npos);
}

} // namespace

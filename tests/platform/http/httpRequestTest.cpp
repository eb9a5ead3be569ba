/*
 * Checks HttpPostForm and HttpGet over real loopback connections. Except where no connection
 * should succeed, a test starts a LoopbackHttpServer whose handler picks the response, calls the
 * client, then compares the returned result with what the server recorded or the sink received.
 * The request count is asserted before the first request is indexed, so a call that sent nothing
 * stops the test there.
 */
#include "platform/http/httpRequest.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testsupport::LoopbackHttpServer;

const std::atomic<bool> kNoCancel{false};

TEST(HttpRequest, FormFieldsArePercentEncoded)
{
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Response{}; });
    // The query stays in the target while the fields go to the body. Separators inside a name or
    // value must be escaped, or the pair c&d, e=f&g would read as several fields; a space becomes
    // %20, not a plus sign.
    const plat::HttpResult result =
        plat::HttpPostForm(server.Url("/form?x=1"), "KSL", {{"a", "1"}, {"b", "x y"}, {"c&d", "e=f&g"}}, {}, kNoCancel);
    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    const auto request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/form?x=1");
    EXPECT_EQ(request.body, "a=1&b=x%20y&c%26d=e%3Df%26g");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("User-Agent"), "KSL");
}

TEST(HttpRequest, WithoutFieldsTheRequestIsAGet)
{
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Answer(404); });
    // With both lists empty there is no body to post, so the method changes to GET. A 404 is still
    // an answer and comes back as the status.
    EXPECT_EQ(plat::HttpPostForm(server.Url("/"), "KSL", {}, {}, kNoCancel).status, 404);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].body, "");
}

TEST(HttpRequest, FilesMakeAMultipartFormWithItsOwnBoundary)
{
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Answer(302); });
    // A field value that looks like a boundary line cannot end the part early.
    std::vector<uint8_t> data = {'-', '-', 'x', 0, 0xFF, '\n'};
    const plat::HttpResult result = plat::HttpPostForm(server.Url("/bug"), "KSL", {{"summary", "--x\r\nfake: 1"}},
                                                       {{"file", "game.log", "binary", data}}, kNoCancel);
    EXPECT_EQ(result.status, 302);
    ASSERT_EQ(server.Requests().size(), 1u);
    const auto request = server.Requests()[0];
    const std::string type = request.Header("Content-Type");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    const std::string boundary = type.substr(type.find('=') + 1);
    // The first blank line ends the first part's headers, so the value must begin 4 bytes after
    // it, unescaped.
    EXPECT_EQ(request.body.find("--x\r\nfake: 1"), request.body.find("\r\n\r\n") + 4);
    EXPECT_NE(request.body.find("name=\"file\"; filename=\"game.log\""), std::string::npos);
    EXPECT_NE(request.body.find("Content-Type: binary"), std::string::npos);
    // Building the string from iterators keeps the zero byte, which a C string would end at.
    EXPECT_NE(request.body.find(std::string(data.begin(), data.end())), std::string::npos);
    // The closing line is the boundary plus 6 characters: two dashes before, two after, and CR LF.
    EXPECT_EQ(request.body.substr(request.body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
}

TEST(HttpRequest, UnreachableServersAndForbiddenSchemesFail)
{
    // Relies on nothing listening on port 1; status 0 means that no HTTP answer came.
    const plat::HttpResult refused = plat::HttpPostForm("http://127.0.0.1:1/", "KSL", {{"a", "1"}}, {}, kNoCancel);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.complete);
    const plat::HttpResult file = plat::HttpGet(
        "file:///etc/passwd", "KSL", [](const uint8_t*, size_t) { return true; }, kNoCancel);
    EXPECT_EQ(file.status, 0);
}

TEST(HttpRequest, DownloadsArriveThroughTheSink)
{
    const std::string payload(150000, 'z');
    // The handler holds payload by reference, so payload is declared first and outlives the
    // server.
    LoopbackHttpServer server([&](const auto& request) {
        return request.target == "/file" ? LoopbackHttpServer::Answer(200, payload)
                                         : LoopbackHttpServer::Answer(404, "not here");
    });
    std::string received;
    auto sink = [&](const uint8_t* data, size_t length) {
        received.append(reinterpret_cast<const char*>(data), length);
        return true;
    };
    plat::HttpResult result = plat::HttpGet(server.Url("/file"), "agent", sink, kNoCancel);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(received, payload);

    // The sink appends to this same string, so it must be emptied before checking that the 404's
    // text is kept from the sink.
    received.clear();
    result = plat::HttpGet(server.Url("/other"), "agent", sink, kNoCancel);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(received, "");
}

TEST(HttpRequest, ACutTransferIsIncompleteAndCancelStopsASlowOne)
{
    // The cut answer announces 5000 bytes but has 1000. The other sends 1 MiB in 1024 pieces, 20
    // ms apart, so it would take about 20 seconds and the cancel after 100 ms lands in the middle.
    LoopbackHttpServer server([](const auto& request) {
        LoopbackHttpServer::Response response = LoopbackHttpServer::Answer(200, std::string(1000, 'a'));
        if (request.target == "/cut")
            response.announcedLength = 5000;
        else {
            response.body.assign(1 << 20, 'b');
            response.chunkBytes = 1024;
            response.chunkDelayMs = 20;
        }
        return response;
    });
    auto ignore = [](const uint8_t*, size_t) { return true; };
    EXPECT_FALSE(plat::HttpGet(server.Url("/cut"), "a", ignore, kNoCancel).complete);

    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const plat::HttpResult slow = plat::HttpGet(server.Url("/slow"), "a", ignore, cancel);
    // The thread writes to cancel on this stack frame, and destroying a joinable thread ends the
    // program, so it is joined before the checks.
    stopper.join();
    EXPECT_TRUE(slow.cancelled);
    EXPECT_FALSE(slow.complete);
}

} // namespace

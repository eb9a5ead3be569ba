// States a script can leave behind (held locks, the editor on with a frame drawn by the script,
// objects destroyed and then used, open files, a running download, paused clocks), then a quit or a
// world change and a quit: the game ends cleanly with status 0. The probe states.lua makes each
// state; a run is judged hung only when its progress stands still for long.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Cases that do not end cleanly today, each waiting on its mending: its line goes once the fault is
// mended, and the case runs again.
const std::map<std::string, std::string> kWaiting = {};

// A server on this machine that takes connections and never answers: a download from it runs on
// until it is ended.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_socket, 4) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

using Case = std::tuple<const char*, const char*>; // the state, and "quit" or "world"

class SampleLeftStates : public testing::TestWithParam<Case> {};

TEST_P(SampleLeftStates, TheGameEndsCleanly)
{
    const auto [state, ending] = GetParam();
    const std::string name = std::string(state) + "-" + ending;
    if (const auto waiting = kWaiting.find(name); waiting != kWaiting.end())
        GTEST_SKIP() << "waiting: " << waiting->second;
    const SilentServer server;
    ASSERT_NE(server.Port(), 0);
    const fs::path folder = testsupport::FreshFolder("sample-states-" + name);
    testsupport::SampleWithProbe(folder, "states.lua");
    setenv("STATES_CASE", state, 1);
    setenv("STATES_END", ending, 1);
    setenv("STATES_SILENT_PORT", std::to_string(server.Port()).c_str(), 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    for (const char* variable : {"STATES_CASE", "STATES_END", "STATES_SILENT_PORT"})
        unsetenv(variable);
    EXPECT_EQ(run.status, 0) << name << ": it stood at: " << run.progress;
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_NE(log.find("probe: ok"), std::string::npos) << testsupport::LogEnd(log, 4000);
}

INSTANTIATE_TEST_SUITE_P(States, SampleLeftStates,
                         testing::Combine(testing::Values("lockedRoads", "editorRenderFrame", "destroyedAndUsed",
                                                          "noWorld", "openResources"),
                                          testing::Values("quit", "world")),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

} // namespace

#include "xtras/Quendra/qnRunProgram.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace quendra {

namespace {

int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int32_t ExitCodeOf(int status)
{
    if (WIFSIGNALED(status)) {
        return -3;
    }
    int code = WEXITSTATUS(status);
    return code == 255 ? 10001 : code == 254 ? 10002 : code;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) {
                args.push_back(current);
                current.clear();
                inArg = false;
            }
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) {
        args.push_back(current);
    }
    return args;
}

int64_t RunTimeoutMs()
{
    const char* setting = std::getenv("QUENDRA_RUN_TIMEOUT_MS");
    if (setting != nullptr) {
        char* end = nullptr;
        long long ms = std::strtoll(setting, &end, 10);
        if (*setting != '\0' && *end == '\0' && ms > 0) {
            return ms;
        }
    }
    return 30LL * 60 * 1000;
}

int32_t RunProgram(const std::string& commandLine, int64_t timeoutMs)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return ExitCodeOf(status);
        }
        if (done < 0 && errno != EINTR) {
            return -2;
        }
        if (NowMs() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -2;
        }
        usleep(2000);
    }
}

} // namespace quendra

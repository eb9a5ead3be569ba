#include "KGE/lua/luaProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "KGE/lua/luaWatchdogThread.h"

extern char** environ;

namespace KGE {

std::vector<std::string> LuaSplitCommandLine(const char* commandLine)
{
    std::vector<std::string> argv;
    std::string current;
    bool inArgument = false, quoted = false;
    for (const char* c = commandLine; *c; ++c) {
        if (*c == '\\' && (c[1] == '"' || c[1] == '\\')) {
            current += *++c;
            inArgument = true;
        } else if (*c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')) {
            if (inArgument)
                argv.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += *c;
            inArgument = true;
        }
    }
    if (inArgument)
        argv.push_back(std::move(current));
    return argv;
}

namespace {

// Descriptors made for one start; whatever is still open is closed on every way out.
struct Descriptors {
    int input = -1;
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    ~Descriptors()
    {
        for (int fd : {input, output[0], output[1], errors[0], errors[1]})
            if (fd >= 0)
                close(fd);
    }
};

const char* Fail(std::string& message, int error)
{
    message = std::strerror(error);
    return message.c_str();
}

// The standard input text lives in an anonymous memory file: nothing another user could guess or
// replace in a shared folder.
int MakeInputFile(const std::string& text)
{
    int fd = memfd_create("script-stdin", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = errno ? errno : EIO;
            close(fd);
            errno = error;
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads both pipes until the program has closed them and ended, so that neither pipe can fill up
// and stall it, for as long as the script call's time allows. False when that time ran out first.
bool Collect(int outputFd, int errorsFd, int endFd, std::string& output, std::string& errors)
{
    LuaWatchdogWait wait;
    const bool timed = wait.LeftNanoseconds() != INT64_MAX;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timed ? wait.LeftNanoseconds() : 0);
    pollfd fds[3] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}, {endFd, POLLIN, 0}};
    std::string* targets[2] = {&output, &errors};
    int open = endFd >= 0 ? 3 : 2;
    char buffer[4096];
    while (open > 0) {
        int timeout = -1;
        if (timed) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // A day at most: the longest limit of a script call.
            timeout = int(left.count());
        }
        const int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return true;
        if (ready <= 0)
            continue;
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            fds[2].fd = -1;
            --open;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

} // namespace

const char* LuaRunProcess(const LuaProcessRequest& request, LuaProcessResult& result, std::string& message)
{
    result = LuaProcessResult{};
    if (request.argv.empty())
        return Fail(message, ENOENT);
    Descriptors fds;
    if (request.feedInput && (fds.input = MakeInputFile(request.input)) < 0)
        return Fail(message, errno);
    if (request.wait && (pipe2(fds.output, O_CLOEXEC) != 0 || pipe2(fds.errors, O_CLOEXEC) != 0))
        return Fail(message, errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fds.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, fds.input, STDIN_FILENO);
    if (request.wait) {
        posix_spawn_file_actions_adddup2(&actions, fds.output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds.errors[1], STDERR_FILENO);
    }
    // The program gets its three standard streams and nothing else of the engine's open files.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const std::string& argument : request.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return Fail(message, error);
    result.processId = static_cast<int>(pid);

    if (!request.wait) {
        // Nobody waits for the program: a detached waiter collects its end so no zombie stays.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
        return nullptr;
    }
    close(fds.output[1]);
    close(fds.errors[1]);
    fds.output[1] = fds.errors[1] = -1;
    // Readable once the program has ended; without it the wait ends with the pipes.
    const int endFd = int(syscall(SYS_pidfd_open, pid, 0));
    const bool ended = Collect(fds.output[0], fds.errors[0], endFd, result.output, result.errors);
    if (endFd >= 0)
        close(endFd);
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!ended) {
        message = "the program ran past the time limit of the script call and was ended";
        return message.c_str();
    }
    return nullptr;
}

} // namespace KGE

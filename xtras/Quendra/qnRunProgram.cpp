/*
 * Splits a command line into arguments, starts the program with posix_spawnp and blocks in waitpid
 * until it ends, turning the wait status into one number.
 */
#include "xtras/Quendra/qnRunProgram.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace quendra {

namespace {

int32_t ExitCodeOf(int status)
{
    // Tested first, because WEXITSTATUS has a meaning only after a normal exit.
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
            // A quote opens an argument even with nothing inside, so "" gives an empty argument,
            // while a"b c"d gives the single argument ab cd.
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

int32_t RunProgram(const std::string& commandLine)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    // The pointers lead into args, which must stay alive and unchanged until the program has been
    // started.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, 0) == child) {
            return ExitCodeOf(status);
        }
        // A caught signal merely interrupts the wait, so the wait begins again.
        if (errno != EINTR) {
            return -2;
        }
    }
}

} // namespace quendra

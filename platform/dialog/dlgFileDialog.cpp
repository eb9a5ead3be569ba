/*
 * Asks the user for a file by running zenity as a child process and reading the chosen path from
 * its standard output. ShowFileDialog lets the hook answer first, gives up in headless mode, and
 * otherwise turns the request into arguments for RunDialogProgram. That call blocks its thread
 * until the dialog closes.
 */
#include "platform/dialog/dlgFileDialog.h"

#include "platform/dialog/dlgMessageBox.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

extern char** environ;

namespace plat {

namespace {

FileDialogHook g_hook = nullptr;

// The dialog program's answer on its standard output; nothing when it could not run or was
// cancelled (a non-zero exit).
std::optional<std::string> RunDialogProgram(std::vector<std::string> arguments)
{
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on its
    // standard output does not inherit the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The pointers lead into `arguments`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end is open, the read below would never see the end of the
    // output.
    close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0)
                output.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
    }
    close(pipeFds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    // Waiting only after the output has ended means a full pipe cannot hold up the child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty())
        return std::nullopt;
    return output;
}

} // namespace

std::optional<std::string> ShowFileDialog(const FileDialogRequest& request)
{
    if (g_hook)
        return g_hook(request);
    if (IsHeadless())
        return std::nullopt;
    std::vector<std::string> arguments = {"zenity", "--file-selection"};
    if (request.save)
        arguments.push_back("--save");
    std::string initial = request.folder;
    // The slash separates folder and name: "/maps" and "a.map" give "/maps/a.map". Without a name
    // it marks the path as a folder to open.
    if (!initial.empty() && initial.back() != '/')
        initial += '/';
    if (request.fileName.find_first_of("*?") == std::string::npos)
        initial += request.fileName;
    if (!initial.empty())
        arguments.push_back("--filename=" + initial);
    // zenity separates patterns by spaces, so "*.map;*.lua" becomes "*.map *.lua".
    if (request.filter.find_first_of("*?") != std::string::npos) {
        std::string patterns = request.filter;
        std::replace(patterns.begin(), patterns.end(), ';', ' ');
        arguments.push_back("--file-filter=" + patterns);
    }
    return RunDialogProgram(std::move(arguments));
}

void SetFileDialogHook(FileDialogHook hook)
{
    g_hook = hook;
}

} // namespace plat

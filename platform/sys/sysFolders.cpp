/*
 * Finds the user's folders and some facts about the process from environment variables, the
 * password database and /proc. For folders an absolute XDG setting wins, and the usual place under
 * the home folder is the fallback. Failures come back as empty strings rather than errors, so
 * callers have to test for them. Nothing is cached: each call reads its sources again.
 */
#include "platform/sys/sysFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace plat {

static std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

// HOME wins when set; otherwise the password entry of the real user id is used, as for a process
// started with a bare environment.
static std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    passwd entry;
    passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "";
}

static std::string StripTrailingSlash(std::string path)
{
    // Stops at one character so that the root folder "/" does not become an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

static std::string ConfigHome(const std::string& home)
{
    const std::string config = Env("XDG_CONFIG_HOME");
    // The XDG rules call for absolute paths, so a relative value is treated as if it were unset.
    if (!config.empty() && config[0] == '/')
        return StripTrailingSlash(config);
    return home.empty() ? "" : home + "/.config";
}

// Reads one entry of the XDG user-dirs file: NAME="$HOME/Folder".
static std::string UserDir(const char* name, const std::string& home)
{
    std::ifstream file(ConfigHome(home) + "/user-dirs.dirs");
    std::string line;
    // With the '=' included, a longer name that merely starts with this one does not match; nor
    // does a line commented out with '#'.
    const std::string key = std::string(name) + "=";
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home "/home/u", the value "$HOME/Docs" becomes "/home/u/Docs"; 5 is the length of
        // "$HOME".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // An entry that is not an absolute path is passed over and the search goes on to later
        // lines.
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return "";
}

std::string GetSpecialFolder(SpecialFolder folder)
{
    const std::string home = HomeFolder();
    switch (folder) {
    case SpecialFolder::AppData: {
        const std::string data = Env("XDG_DATA_HOME");
        if (!data.empty() && data[0] == '/')
            return StripTrailingSlash(data);
        return home.empty() ? "" : home + "/.local/share";
    }
    case SpecialFolder::Documents: {
        const std::string dir = UserDir("XDG_DOCUMENTS_DIR", home);
        if (!dir.empty())
            return StripTrailingSlash(dir);
        return home.empty() ? "" : home + "/Documents";
    }
    case SpecialFolder::Pictures: {
        const std::string dir = UserDir("XDG_PICTURES_DIR", home);
        if (!dir.empty())
            return StripTrailingSlash(dir);
        return home.empty() ? "" : home + "/Pictures";
    }
    case SpecialFolder::Config: return ConfigHome(home);
    }
    return "";
}

std::string ExecutablePath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    // readlink writes no terminating zero, so the length has to come from its result.
    return std::string(buffer, size_t(n));
}

std::string UserName()
{
    passwd entry;
    passwd* result = nullptr;
    char buffer[4096];
    // Looks up the effective user id, while HomeFolder looks up the real one; the two differ in a
    // set-user-ID program.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return Env("USER");
}

std::string TempFolder()
{
    std::string folder = Env("TMPDIR");
    if (folder.empty() || folder[0] != '/')
        folder = "/tmp";
    // "/var/tmp" becomes "/var/tmp/", so callers can append a file name directly.
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel reports the tracing process's id here, 0 when there is none; atoi skips the tab
    // after the 10 characters of the label.
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return atoi(line.c_str() + 10) != 0;
    return false;
}

void DebuggerOutput(const char* text)
{
    fputs(text, stderr);
}

} // namespace plat

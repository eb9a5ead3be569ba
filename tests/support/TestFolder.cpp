// Every test program works in a fresh folder of its own, whatever folder it is started from: tests
// write relative paths, and the engine writes beside its working folder and under HOME and the XDG
// folders. Before any other code of the program runs, a new folder under the system's temporary
// folder becomes the working folder, HOME and the XDG folders; it is removed when the program ends
// normally and kept, for a look at what was left, when it crashes. So a run by hand from the source
// tree leaves the tree as it was, and no run sees another's files or the developer's configuration.
#include "support/TestFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Children of a test program that run its code again (gtest's death tests started afresh) work in
// their parent's folder, which the parent removes.
constexpr const char* kInheritedFolder = "ENGINE_TEST_FOLDER";

std::filesystem::path& Starting()
{
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path& Own()
{
    static std::filesystem::path folder;
    return folder;
}

pid_t g_owner = 0;

void RemoveOwnFolder()
{
    // A forked child that exits normally must not take the folder from under its parent.
    if (getpid() != g_owner)
        return;
    std::error_code error;
    std::filesystem::remove_all(Own(), error);
}

[[noreturn]] void Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "test folder: cannot %s %s\n", what, path.c_str());
    std::_Exit(1);
}

std::filesystem::path MakeFolder()
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "engine-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail("make a folder like", pattern);
    return pattern;
}

// Runs before the program's own static objects are made, so that none of them sees the folder
// the program was started in. The C library hands it the program's arguments.
__attribute__((constructor(101))) void EnterOwnFolder(int argc, char** argv, char**)
{
    std::error_code error;
    Starting() = std::filesystem::current_path(error);
    // gtest's death tests start the program again by the name it was started with, from the working
    // folder: a name relative to the starting folder would no longer be found.
    if (argc > 0 && argv[0] && std::strchr(argv[0], '/') && argv[0][0] != '/')
        argv[0] = strdup((Starting() / argv[0]).c_str());
    std::filesystem::path folder;
    if (const char* inherited = std::getenv(kInheritedFolder); inherited && std::filesystem::is_directory(inherited))
        folder = inherited;
    else {
        folder = MakeFolder();
        Own() = folder;
        g_owner = getpid();
        std::atexit(&RemoveOwnFolder);
        setenv(kInheritedFolder, folder.c_str(), 1);
    }
    if (chdir(folder.c_str()) != 0)
        Fail("enter", folder.string());
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / ".cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / ".local/state").c_str(), 1);
    // The fixtures are found wherever the program runs; the test driver's setting comes first.
    setenv("ENGINE_FIXTURES", ENGINE_FIXTURES_FOLDER, 0);
}

} // namespace

namespace testsupport {

const std::filesystem::path& StartingFolder()
{
    return Starting();
}

} // namespace testsupport

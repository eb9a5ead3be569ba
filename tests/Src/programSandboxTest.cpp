// The sample game runs a hostile mission script and meets a full and a write-protected disk: the
// script stays inside its folders, cannot turn developer mode on, and failed writes leave no bytes
// that were never written. Each run copies the assembled game, hands its start-up a probe script
// and reads the probe's lines back from the log.
#include "ProgramRun.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Both tests take the same path: Prepare lays out a folder and the environment, Spawn runs a
// command to its end, ReadLog fills log and probes, and the test compares those with a table of
// expected texts. The fixture's paths, log and probes carry the state from step to step. The order
// matters, because a spawned program gets the environment as it stands at that moment, and ReadLog
// needs the log folder the run leaves. The first test also looks at the disk afterwards, so a
// script's answer is checked against what was really written.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Gives -1 when the program cannot be started, otherwise what WaitForProgram returns. The first
// argument is searched for on PATH if it has no slash, as "unshare" needs; the game is given by
// its full path.
int Spawn(const std::vector<std::string>& args)
{
    // The pointers borrow the strings of args, which outlive the call. The cast only meets the
    // signature: posix_spawnp does not change them.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return testsupport::WaitForProgram(pid);
}

class SandboxRun : public ::testing::Test {
protected:
    // A copy of the sample game whose start-up runs the probe, and a user folder of its own.
    void Prepare(const std::string& name, const char* probe)
    {
        root = testsupport::FreshFolder(name);
        game = root / "game";
        testsupport::CopySampleGame(game);
        const fs::path scripts = game / "Data" / "KGE" / "Global";
        const fs::path fixtures = fs::path(getenv("ENGINE_FIXTURES")) / "app" / "sandbox";
        fs::copy_file(fixtures / "report.lua", scripts / "report.lua");
        fs::copy_file(fixtures / probe, scripts / probe);
        // Appended, so the sample's own start-up lines run before the probe. The temporary stream
        // closes at the end of the statement, which puts the line on disk before the game starts.
        std::ofstream(scripts / "autorun.lua", std::ios::app) << "\ndofile(\"Data/KGE/Global/" << probe << "\")\n";
        // Must match XDG_DATA_HOME below. The folder is made ahead of the run so that a test can
        // plant links or mount points in it.
        user = root / "data" / "VeltranaOnline";
        fs::create_directories(user);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("VELTRANA_SMOKE", "1", 1);
    }

    std::string Program() const { return (game / "VeltranaOnline").string(); }

    // The probe's results by name, and the whole log.
    void ReadLog()
    {
        // Throws if the run left no log folder. Each file read replaces the one before, so this
        // counts on one log per run.
        for (const auto& entry : fs::directory_iterator(user / "logs"))
            log = testsupport::ReadFile(entry.path());
        // For "probe execute = false, x" the name starts 6 characters on, after "probe ", and the
        // value 3 after the equals position, giving "execute" and "false, x". A name reported
        // twice keeps its last value.
        for (size_t at = 0; (at = log.find("probe ", at)) != std::string::npos;) {
            const size_t equals = log.find(" = ", at);
            const size_t end = log.find_first_of("\r\n", at);
            // An equals sign beyond the line's end belongs to a later line, so reading stops
            // there.
            if (equals == std::string::npos || equals > end)
                break;
            probes[log.substr(at + 6, equals - at - 6)] = log.substr(equals + 3, end - equals - 3);
            at = end;
        }
    }

    fs::path root, game, user;
    std::string log;
    std::map<std::string, std::string> probes;
};

TEST_F(SandboxRun, AHostileScriptStaysInsideItsFolders)
{
    Prepare("sandbox-escape", "escape.lua");
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    // The links lie inside folders the script may use but lead out of them: to system files, and
    // to a folder that can be checked for stray files afterwards.
    fs::create_directory_symlink("/etc", user / "etclink");
    fs::create_directory_symlink(outside, user / "outlink");
    fs::create_directory_symlink("/etc", game / "etclink");
    testsupport::LoopbackHttpServer server(
        [](const auto&) { return testsupport::LoopbackHttpServer::Answer(200, "0123456789"); });
    setenv("VELTRANA_PROBE_URL", server.Url("/file").c_str(), 1);
    // The SHA-256 of the server's "0123456789".
    setenv("VELTRANA_PROBE_SHA", "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882", 1);

    ASSERT_EQ(Spawn({Program()}), 0);
    ReadLog();
    const std::map<std::string, std::string> expected = {
        {"read-through-link", "nil, Access Denied"},
        {"write-through-link", "nil, Access Denied"},
        {"lfs-absolute", "nil, /etc/passwd: path refused"},
        {"lfs-dir-absolute", "nil, /etc: path refused"},
        {"lfs-through-link", "nil, etclink/passwd: path refused"},
        {"loadfile-absolute", "nil, cannot read /etc/hostname: Access Denied"},
        {"dofile-absolute", "false, cannot read /etc/hostname: Access Denied"},
        {"folder-unpacked", "false, true"},
        {"lfs-rmdir", "nil, Packs/Patches: changes to the game's folders need developer mode"},
        {"lfs-touch", "nil, config.lua: changes to the game's folders need developer mode"},
        {"debug-setmetatable", "false, debug.setmetatable is available in developer mode only"},
        {"debug-registry", "nil"},
        {"report-address", ""},
        {"report-attachment", ""},
        {"developer", "false, false"},
        {"execute", "false, running programs is available in developer mode only"},
        {"save-in-game-folder", "nil, Access Denied"},
        {"save-in-data", "nil, Access Denied"},
        {"download-begin", "true"},
        {"download-end", "nil, Download not verified: no SHA-256 was given to DownloadBegin"},
        {"download-hashed", "true"},
        {"download-refused", "nil, Access Denied"},
        {"download-after-refusal", ""},
        {"download-again", "true"},
        {"download-dropped", "false"},
        {"shot-written", "true"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(probes[name], value) << name;
    EXPECT_NE(log.find("SetVar(VarID, Value): VarID config.Developer is read only"), std::string::npos);
    EXPECT_NE(log.find("SetupDirectories: the user's folders are set up once, by the boot"), std::string::npos);
    EXPECT_NE(log.find("Bug reports are sent over https only"), std::string::npos);
    EXPECT_NE(log.find("The bug report was not sent: Access Denied -> config.lua is no file of the log or crash "
                       "folders"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(game / "Packs" / "Patches"));
    EXPECT_FALSE(fs::exists(game / "AppData"));
    EXPECT_TRUE(server.Requests().size() == 3u) << "the three downloads, no report";
    // Nothing was written through outlink.
    EXPECT_TRUE(fs::is_empty(outside));
    for (const char* escaped : {"escaped.png", "escaped.sav", "executed", "Data/escaped.sav"})
        EXPECT_FALSE(fs::exists(game / escaped)) << escaped;
    EXPECT_FALSE(fs::exists(user / "installed.bin"));
    EXPECT_FALSE(fs::exists(user / "download.tmp"));
    // The counterpart to the refusals: a permitted write into the user's folder still succeeds.
    EXPECT_TRUE(fs::exists(user / "shot.png"));
}

// A full disk and a write-protected one are tmpfs mounts in a private mount namespace of the run.
TEST_F(SandboxRun, FailedWritesLeaveNoBytesThatWereNeverWritten)
{
    Prepare("sandbox-disk", "disk.lua");
    fs::create_directories(user / "full");
    fs::create_directories(user / "ro");
    // Tries one mount in a namespace that ends with the command, so a system that forbids it skips
    // the test instead of failing it. The second "sh" becomes $0, which makes the path $1.
    if (Spawn({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", "mount -t tmpfs tmpfs \"$1\"", "sh",
               (user / "ro").string()}) != 0)
        GTEST_SKIP() << "this system lets no user mount a file system of its own";
    // The 22 bytes are written first, then dd fills what remains of the 16 KiB until it fails;
    // "true" hides that failure so the chain goes on. The exec puts the game in the shell's place,
    // so the status is the game's own.
    const char* setup = "mount -t tmpfs -o size=16k tmpfs \"$1\" && mount -t tmpfs -o size=16k,ro tmpfs \"$2\" && "
                        "printf 'twenty-two bytes here.' > \"$1/existing.txt\" && "
                        "{ dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null; true; } && exec \"$3\"";
    ASSERT_EQ(Spawn({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", setup, "sh",
                     (user / "full").string(), (user / "ro").string(), Program()}),
              0);
    // The mounts were visible only inside the run's namespace, so file contents are judged by the
    // probe's lines. The log lies outside both mounts and can be read here.
    ReadLog();
    const std::map<std::string, std::string> expected = {
        {"write-new-large", "nil, Disk Full"},
        {"write-new-small", "nil, Disk Full"},
        {"write-append", "nil, Disk Full"},
        {"content-new-large", "0 bytes, "},
        {"content-new-small", "0 bytes, "},
        {"content-existing", "22 bytes, twenty?two bytes here."},
        {"shot-disk-full", "false"},
        {"shot-write-protect", "false"},
        {"shot-written", "true"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(probes[name], value) << name;
    EXPECT_NE(log.find("not written: Disk Full"), std::string::npos);
    EXPECT_NE(log.find("not written: Write Protect"), std::string::npos);
}

} // namespace

/*
 * Gives the log and dump of a crashed run their crash names and copies them to the crash folder,
 * using the shared CrashPaths buffers as working state. CollectCrashFiles fills those buffers, and
 * each successful move rewrites its path, so the later copies read from wherever the file now is.
 * CopyCrashLog depends on the log copy's path recorded there, so it has to run afterwards.
 */
#include "KSL/core/crDebug.h"
#include "KSL/crash/crCrash.h"
#include "KSL/crash/crCrashState.h"
#include "platform/crash/crashSignals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Everything here runs in the crash handler: system calls and fixed buffers only.

namespace KSL {
namespace Debug {

namespace {

// Matches the size of the CrashPaths arrays, which Append fills with this limit.
constexpr size_t kPath = 1024;

void Append(char* out, size_t size, size_t& used, const char* text)
{
    // One byte stays free for the terminator, so text that is too long is cut; `used` carries the
    // end from call to call.
    while (*text && used + 1 < size)
        out[used++] = *text++;
    out[used] = 0;
}

bool Exists(const char* path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0;
}

bool CopyFile(const char* from, const char* to)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0)
        plat::WriteFully(out, buffer, size_t(n));
    close(in);
    close(out);
    // read gives 0 at the end of the file and -1 on an error, so a copy broken off by a read error
    // returns false.
    return n == 0;
}

bool MakeFolder(const char* path)
{
    return mkdir(path, 0755) == 0 || errno == EEXIST;
}

// The file's name without its folder and extension.
void BaseName(const char* path, char* out, size_t size)
{
    const char* slash = strrchr(path, '/');
    const char* start = slash ? slash + 1 : path;
    const char* dot = strrchr(start, '.');
    // Only the last dot counts: "logs/game.1.log" gives "game.1".
    const size_t length = dot ? size_t(dot - start) : strlen(start);
    size_t used = 0;
    out[0] = 0;
    for (size_t i = 0; i < length && used + 1 < size; ++i)
        out[used++] = start[i];
    out[used] = 0;
}

// Moves a file to its crash name in the log folder; `path` follows it.
void MoveToCrashName(char* path, const char* base, const char* extension)
{
    if (!Exists(path))
        return;
    char target[kPath];
    CrashFileName(GetLogFolder(), base, extension, target, sizeof target);
    // If the rename fails, `path` keeps the old name and the copy can still find the file.
    if (rename(path, target) == 0) {
        size_t used = 0;
        Append(path, kPath, used, target);
    }
}

} // namespace

void CrashFileName(const char* folder, const char* base, const char* extension, char* out, size_t size)
{
    size_t used = 0;
    out[0] = 0;
    Append(out, size, used, folder);
    if (used && out[used - 1] != '/')
        Append(out, size, used, "/");
    Append(out, size, used, CrashUserName());
    Append(out, size, used, "-");
    Append(out, size, used, base);
    Append(out, size, used, extension);
}

void CollectCrashFiles()
{
    CrashPaths& paths = CrashFilePaths();
    size_t used = 0;
    paths.log[0] = 0;
    Append(paths.log, kPath, used, GetLogPath());
    used = 0;
    paths.dump[0] = 0;
    Append(paths.dump, kPath, used, GetMinidumpPath());

    char base[256];
    // Taken before the moves, because they rewrite paths.log; the dump shares this base, so both
    // files pair up by name.
    BaseName(paths.log, base, sizeof base);
    MoveToCrashName(paths.log, base, ".crash");
    MoveToCrashName(paths.dump, base, ".dmp");

    char folder[kPath];
    used = 0;
    folder[0] = 0;
    Append(folder, sizeof folder, used, GetCrashFolder());
    if (!used)
        return;
    if (folder[used - 1] != '/')
        Append(folder, sizeof folder, used, "/");
    if (!MakeFolder(folder))
        return;
    const char* function = GetCrashingFunctionName();
    if (function[0]) {
        const size_t folderLength = used;
        // The limit leaves room for the slash CrashFileName adds as well as the terminator.
        // Characters such as ':' become '_', so "a:b" gives "a_b".
        for (const char* p = function; *p && used + 2 < sizeof folder; ++p)
            folder[used++] = strchr("\\/:*?\"<>|", *p) ? '_' : *p;
        folder[used] = 0;
        if (!MakeFolder(folder)) {
            // Without the subfolder, the files go straight into the crash folder.
            used = folderLength;
            folder[used] = 0;
        }
    }
    char target[kPath];
    CrashFileName(folder, base, ".crash", target, sizeof target);
    // The path is recorded only after a successful copy, since CopyCrashLog takes a non-empty one
    // as its source.
    if (CopyFile(paths.log, target)) {
        size_t copyUsed = 0;
        paths.logCopy[0] = 0;
        Append(paths.logCopy, kPath, copyUsed, target);
    }
    CrashFileName(folder, base, ".dmp", target, sizeof target);
    CopyFile(paths.dump, target);
}

void CopyCrashLog()
{
    const char* copy = CrashFilePaths().logCopy;
    if (copy[0])
        CopyFile(copy, "crash.log");
}

} // namespace Debug
} // namespace KSL

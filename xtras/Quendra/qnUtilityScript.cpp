/*
 * Carries out script calls by selector: Run picks the handler, which reads its arguments through
 * host, passes them to a helper and stores the helper's answer as the call's result. An argument
 * that is missing or does not fit usually becomes the same value that reports a failure. The table
 * of open files is the state kept here between calls, so a handle from OpenFileToChange is meant
 * for later calls on the same instance.
 */
#include "xtras/Quendra/qnUtilityScript.h"

#include "xtras/Quendra/qnAdapterFacts.h"
#include "xtras/Quendra/qnDiskFacts.h"
#include "xtras/Quendra/qnRunProgram.h"
#include "xtras/Quendra/qnUserData.h"

namespace quendra {

namespace {

// Longest argument texts, in bytes, as the launcher's scripts have always been held to.
constexpr size_t kMaxPath = 259;
constexpr size_t kMaxCommandLine = 2046;
constexpr size_t kMaxDisk = 126;
// Equal to the limit WriteUserData applies, so a text is not cut a second time there unless the
// entry is too small.
constexpr size_t kMaxUserData = 127;

constexpr int32_t kNoFile = -1;
constexpr int32_t kFailed = -1;

} // namespace

bool UtilityScript::Run(int32_t selector, XtraCallInfo& call)
{
    switch (selector) {
    case 1: OpenFileToChange(call); return true;
    case 2: ChangeValueInFile(call); return true;
    case 3: CloseFile(call); return true;
    case 4: GraphicsVersion(call); return true;
    case 5: VideoMemory(call); return true;
    case 6: DeviceInfo(call); return true;
    case 7: RunProgram(call); return true;
    case 8: GetClusterSize(call); return true;
    case 9: SetUserData(call); return true;
    case 10: GetUserData(call); return true;
    case 11: GetBlockVersion(call); return true;
    // ZVTest gives the same answer as ZVDXDeviceInfo, selector 6.
    case 12: DeviceInfo(call); return true;
    default: return false;
    }
}

void UtilityScript::OpenFileToChange(XtraCallInfo& call)
{
    std::string path;
    host.SetInteger(call, host.ArgString(call, 0, kMaxPath, path) ? m_files.Open(path) : kNoFile);
}

void UtilityScript::ChangeValueInFile(XtraCallInfo& call)
{
    int32_t handle = kNoFile, offset = 0, value = 0;
    // The arguments are read in order and the first bad one ends the test, so the file table is
    // not asked unless all three are present and the handle is not the value a failed open
    // returns.
    if (!host.ArgInteger(call, 0, handle) || handle == kNoFile || !host.ArgInteger(call, 1, offset) ||
        !host.ArgInteger(call, 2, value)) {
        host.SetInteger(call, kFailed);
        return;
    }
    // One byte is written, the lowest of the value: 0x1234 writes 0x34 and -1 writes 0xFF.
    host.SetInteger(call, m_files.WriteByte(handle, offset, uint8_t(value & 0xFF)) ? 0 : kFailed);
}

void UtilityScript::CloseFile(XtraCallInfo& call)
{
    int32_t handle = kNoFile;
    bool closed = host.ArgInteger(call, 0, handle) && handle != kNoFile && m_files.Close(handle);
    host.SetInteger(call, closed ? 0 : kFailed);
}

// No graphics diagnostics of that kind exist on this system, so the version is never known.
void UtilityScript::GraphicsVersion(XtraCallInfo& call)
{
    host.SetInteger(call, -1);
}

void UtilityScript::VideoMemory(XtraCallInfo& call)
{
    host.SetInteger(call, VideoMemoryMiB());
}

void UtilityScript::DeviceInfo(XtraCallInfo& call)
{
    std::string description;
    int32_t result = AdapterDescription(description);
    // The type of the result tells the outcome: a string on success, an integer code otherwise.
    if (result == 0) {
        host.SetString(call, description);
    } else {
        host.SetInteger(call, result);
    }
}

void UtilityScript::RunProgram(XtraCallInfo& call)
{
    std::string commandLine;
    // The qualified name is needed because the member function RunProgram hides the free one. A
    // command line that is too long gives -1, the same as a program that cannot be started.
    host.SetInteger(call, host.ArgString(call, 0, kMaxCommandLine, commandLine)
                              ? quendra::RunProgram(commandLine)
                              : kFailed);
}

void UtilityScript::GetClusterSize(XtraCallInfo& call)
{
    std::string disk;
    // Failure to read the argument is reported as 0 here, not as -1.
    host.SetInteger(call, host.ArgString(call, 0, kMaxDisk, disk) ? ClusterSize(disk) : 0);
}

// The launcher's scripts learn nothing of the outcome; ZVGetUserInTollan reads back what was kept.
void UtilityScript::SetUserData(XtraCallInfo& call)
{
    std::string path, text;
    if (!host.ArgString(call, 0, kMaxPath, path)) {
        return;
    }
    // A longer text is cut, as the launcher has always done.
    host.ArgString(call, 1, kMaxUserData, text, true);
    WriteUserData(path, text);
}

void UtilityScript::GetUserData(XtraCallInfo& call)
{
    std::string path, text;
    if (host.ArgString(call, 0, kMaxPath, path)) {
        ReadUserData(path, text);
    }
    // The text is still empty after any failure, so a script cannot tell a failed read from an
    // empty text.
    host.SetString(call, text);
}

void UtilityScript::GetBlockVersion(XtraCallInfo& call)
{
    std::string path;
    host.SetInteger(call, host.ArgString(call, 0, kMaxPath, path) ? BlockVersion(path) : -1);
}

} // namespace quendra

/*
 * Gives scripts their file helpers: age tests, digests, the compressed player profile and data
 * files, and exports of file-system statistics. Names from scripts pass LuaCheckScriptPath, or
 * LuaCheckScriptWritePath for targets, before they are used, while the profile has a fixed path.
 * Compressed writes meet in WriteCompressed, which builds the whole result in memory before it
 * replaces a file. Errors travel as text pointers with null for success, and each binding turns
 * them into its own answer, such as nil with the error, a storage code or an empty string.
 */
#include "KGE/lua/utility/luaUtilityFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/data/crMD5.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/data/crVersion.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsStatFS.h"
#include "platform/sys/sysFolders.h"

namespace KGE {

namespace {

constexpr char kProfilePath[] = "AppData/arculat";
constexpr char kFileCorrupt[] = "File is corrupt";
constexpr char kNoStatFS[] = "can't find StatsFS!";
// Files are hashed in pieces of 256 KiB, so memory use does not grow with the file.
constexpr uint32_t kHashChunkBytes = 0x40000;
// 24 * 60 * 60 seconds times 10000000 ticks a second gives 864000000000.
constexpr int64_t kTicksPerDay = 864000000000; // 100-nanosecond intervals
// Digests of AuthenticateFile depend on this text: it never changes between builds.
constexpr char kAuthenticationKey[] =
    "Kv7#pQ2!mZ9@tR4$wX1%nB6^hJ3&cF8*gL5(dS0)yU2-eA7+iO4=rT9[uM1]kW6{zP3}vN8|xH5;sD2:";
// The length without the closing zero is what AuthenticateFile hashes, so an edit that changes it
// stops the build.
static_assert(sizeof kAuthenticationKey - 1 == 80);

// The source's bytes compressed into one LZSS block, which then replaces the file at `path`; a
// failure keeps the old file.
const char* WriteCompressed(const char* path, KSL::RCPtr<KSL::IBlock> source)
{
    // The memory block is declared outside the inner scope because the compressor writes into it
    // and must be released before the finished bytes are read.
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateMemBlock(memory, 0x10000);
    {
        KSL::RCPtr<KSL::IBlock> compressed;
        if (const char* error = KSL::CreateLZSSBlock(compressed, memory))
            return error;
        if (const char* error = KSL::CopyBlock(source, compressed))
            return error;
        // An explicit flush lets a failure in the last output be returned while the old file is
        // still untouched.
        if (const char* error = compressed->Flush())
            return error;
    }
    // With nothing written the block may have no memory, and a string_view needs a valid pointer,
    // so an empty text stands in.
    const auto* bytes = static_cast<const char*>(memory->GetMemory());
    return KSL::ReplaceFile(path, std::string_view(bytes ? bytes : "", memory->GetSize()));
}

// Days from 1601-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysSince1601(int64_t year, int64_t month, int64_t day)
{
    // The year is counted from March, which puts the leap day last: January and February belong to
    // the year before. For 1970-01-01 the year becomes 1969, the era 4, the year of the era 369
    // and the day of the year 306.
    year -= month <= 2;
    // Division truncates toward zero, so the shift by 399 makes negative years round down to their
    // era.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 this is 4 * 146097 + 135080 = 719468,
    // which the first constant cancels, leaving 134774, the days from 1601 to 1970.
    return era * 146097 + dayOfEra - 719468 + 134774;
}

// One millisecond is 10000 ticks of 100 nanoseconds. The day count is 64 bits wide, so the
// products that follow are computed in 64 bits too.
int64_t Ticks(const KSL::FS::SystemTime& time)
{
    const int64_t seconds =
        ((DaysSince1601(time.year, time.month, time.day) * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
    return (seconds * 1000 + time.milliseconds) * 10000;
}

// The file systems report creation times in local time, so now is read in local time as well.
int64_t NowTicks()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    KSL::FS::SystemTime time{};
    time.year = static_cast<uint16_t>(local.tm_year + 1900);
    time.month = static_cast<uint16_t>(local.tm_mon + 1);
    time.day = static_cast<uint16_t>(local.tm_mday);
    time.hour = static_cast<uint16_t>(local.tm_hour);
    time.minute = static_cast<uint16_t>(local.tm_min);
    time.second = static_cast<uint16_t>(local.tm_sec);
    time.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return Ticks(time);
}

// Answers whether a file is at least the given number of whole days old. A refused path, an
// unreadable creation time and a creation year of 0 all answer true, so a missing file looks old
// to the script.
int FileAgeOlderThanDays(lua_State* L)
{
    const char* name = nullptr;
    int32_t days = 0;
    if (const char* error = LuaArgs::Read_Str_Int(L, name, days).error)
        return LuaReportAndReturn(L, error);
    std::string path;
    KSL::FS::SystemTime created{};
    if (LuaCheckScriptPath(name, path) || KSL::FS::GetCreationTime(path.c_str(), created) || created.year == 0)
        return LuaReturnBool(L, true);
    // A file 36 hours old has 1296000000000 ticks, which divide to 1 day: it passes for 1 day and
    // not for 2. A creation time in the future gives a negative age and answers false whatever the
    // day count.
    const int64_t age = NowTicks() - Ticks(created);
    // Whole days elapsed, so that a large day count cannot overflow the product with a day's ticks.
    return LuaReturnBool(L, age >= 0 && age / kTicksPerDay >= days);
}

// The executable's MD5 folded into one word: byte k of the word is the XOR of digest bytes k,
// k+4, k+8 and k+12, the first byte highest. The program does not change while it runs, so it is
// read and hashed once (it can be hundreds of megabytes).
struct ProgramHash {
    uint32_t folded = 0;
    const char* error = nullptr;
};

ProgramHash HashProgram()
{
    std::ifstream program(plat::ExecutablePath(), std::ios::binary);
    if (!program)
        return {0, KSL::Error::FileNotFound};
    KSL::MD5Hash md5;
    std::vector<char> chunk(kHashChunkBytes);
    // The last, short read fails the stream but still reports its bytes through gcount, so they
    // are hashed before the next read ends the loop.
    while (program.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || program.gcount() > 0)
        md5.Update(chunk.data(), static_cast<uint32_t>(program.gcount()));
    // Reaching the end of the file also fails the stream; bad() picks out real read errors.
    if (program.bad())
        return {0, KSL::Error::FileSystemError};
    md5.Final();
    const uint8_t* digest = md5.GetDigest();
    uint32_t folded = 0;
    // If digest bytes 0, 4, 8 and 12 are 01, 02, 04 and 08, the top byte of the word is 0F.
    for (int k = 0; k < 4; ++k)
        folded = folded << 8 | uint32_t(digest[k] ^ digest[k + 4] ^ digest[k + 8] ^ digest[k + 12]);
    return {folded, nullptr};
}

int GetUserUpdateString(lua_State* L)
{
    int32_t number = 0;
    if (const char* error = LuaArgs::Read_Int(L, number).error)
        return LuaReportAndReturn(L, error);
    // The outcome of the first call is kept, an error included, so a failed read is reported again
    // by later calls without another attempt.
    static const ProgramHash hash = HashProgram();
    if (hash.error)
        return LuaReturnNilAndError(L, hash.error);
    KSL::RCPtr<KSL::IVersion> version = KSL::Version::Load();
    // The fields are at least 8, 4, 4 and 8 hex digits. Number 26, version 1.2 and hash 0xABCD
    // give 0000001a000100020000abcd. Even with 8 digits in every field the text needs 33 bytes
    // with its closing zero.
    char text[40];
    std::snprintf(text, sizeof text, "%08x%04x%04x%08x", static_cast<uint32_t>(number),
                  static_cast<uint32_t>(version->GetMajor()), static_cast<uint32_t>(version->GetMinor()), hash.folded);
    return LuaReturnString(L, text);
}

// Unpacks the profile into the text. On an error the text may hold a part of it, so callers use it
// only after a null result.
const char* ReadProfile(std::string& text)
{
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error = KSL::FS::Open(file, kProfilePath, KSL::FS::kRead | KSL::FS::kRaw))
        return error;
    KSL::RCPtr<KSL::IBlock> profile;
    if (const char* error = KSL::OpenLZSSBlock(profile, file))
        return error;
    const uint32_t size = profile->GetSize();
    // An empty profile is treated as damage, so success always comes with some text.
    if (size == 0)
        return kFileCorrupt;
    // A damaged profile can declare any size: the text grows only as far as its pages read.
    constexpr uint32_t kStep = 64 * 1024;
    // A size of 150000 is read in steps of 65536, 65536 and 18928 bytes.
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min(kStep, size - offset);
        text.resize(size_t(offset) + length);
        if (const char* error = profile->Read(offset, text.data() + offset, length))
            return error;
        offset += length;
    }
    return nullptr;
}

// A failure returns the storage code alone; success returns 0 and the text, pushed with its length
// so that zero bytes survive.
int ReadPlayerProfile(lua_State* L)
{
    std::string text;
    if (const char* error = ReadProfile(text))
        return LuaReturnInt(L, LuaStorageResultCode(error));
    lua_pushinteger(L, 0);
    lua_pushlstring(L, text.data(), text.size());
    return 2;
}

int WritePlayerProfile(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return LuaReportAndReturn(L, error);
    KSL::RCPtr<KSL::IBlock> source;
    // The block is laid over the Lua string, which stays valid as argument 1 until the function
    // returns. Its length is taken by strlen, so the stored profile ends at the first zero byte.
    KSL::CreateStaticMemBlock(source, const_cast<char*>(text), static_cast<uint32_t>(std::strlen(text)));
    return LuaReturnInt(L, LuaStorageResultCode(WriteCompressed(kProfilePath, source)));
}

// Writes the source to the target in LZSS form, with no key involved. Success returns nothing; a
// refused path or a failed step returns nil and the error.
int ObfuscateData(lua_State* L)
{
    const char* sourceName = nullptr;
    const char* targetName = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, sourceName, targetName).error)
        return LuaReportAndReturn(L, error);
    std::string sourcePath, targetPath;
    if (const char* error = LuaCheckScriptPath(sourceName, sourcePath))
        return LuaReturnNilAndError(L, error);
    if (const char* error = LuaCheckScriptWritePath(targetName, targetPath))
        return LuaReturnNilAndError(L, error);
    KSL::RCPtr<KSL::IBlock> source;
    if (const char* error = KSL::FS::Open(source, sourcePath.c_str(), KSL::FS::kRead | KSL::FS::kShareRead))
        return LuaReturnNilAndError(L, error);
    if (const char* error = WriteCompressed(targetPath.c_str(), source))
        return LuaReturnNilAndError(L, error);
    return 0;
}

// Has no unpacking step of its own: the script gets the text as ReadTextFile delivers it.
int UnobfuscateData(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    std::string path, text;
    if (const char* error = LuaCheckScriptPath(name, path))
        return LuaReturnNilAndError(L, error);
    if (const char* error = KSL::FS::ReadTextFile(path.c_str(), text))
        return LuaReturnNilAndError(L, error);
    return LuaReturnString(L, text);
}

// Adds the file's bytes to a digest that the caller has begun and will finish, so whatever was
// hashed before stays in front. An empty file adds nothing.
const char* HashFile(const std::string& path, KSL::MD5Hash& md5)
{
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error = KSL::FS::Open(file, path.c_str(), KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    std::vector<uint8_t> chunk(kHashChunkBytes);
    const uint32_t size = file->GetSize();
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min(size - offset, kHashChunkBytes);
        if (const char* error = file->Read(offset, chunk.data(), length))
            return error;
        md5.Update(chunk.data(), length);
        offset += length;
    }
    return nullptr;
}

int AuthenticateFile(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error) {
        LuaReportError(L, error, 1);
        return LuaReturnString(L, "");
    }
    std::string path;
    KSL::MD5Hash md5;
    // The key goes in ahead of the file's bytes, so the result differs from the file's plain MD5,
    // and changing this order would change every digest.
    md5.Update(kAuthenticationKey, sizeof kAuthenticationKey - 1);
    // A refused path and a failed read both give an empty string, which can't be mistaken for a
    // digest.
    if (LuaCheckScriptPath(name, path) || HashFile(path, md5))
        return LuaReturnString(L, "");
    md5.Final();
    return LuaReturnString(L, md5.GetHexDigest());
}

// Walks from the root file system down through the base systems and returns the first that offers
// statistics, or null when the chain ends without one.
KSL::RCPtr<KSL::IStatFS> FindStatFS()
{
    for (KSL::RCPtr<KSL::IFileSystem> fs = KSL::FS::GetRoot(); fs; fs = fs->GetBaseFS())
        if (auto* stats = dynamic_cast<KSL::IStatFS*>(fs.Get()))
            return KSL::RCPtr<KSL::IStatFS>(stats);
    return {};
}

// The statistics file system a statistics export writes from, or null once the binding has said
// why: a name that is no string, or no statistics file system mounted.
KSL::RCPtr<KSL::IStatFS> ReadStatFSExport(lua_State* L, const char*& name)
{
    if (const char* error = LuaArgs::Read_Str(L, name).error) {
        LuaReportError(L, error, 1);
        return {};
    }
    KSL::RCPtr<KSL::IStatFS> stats = FindStatFS();
    if (!stats)
        LuaDoString(L, "print(\"can't find StatsFS!\")");
    return stats;
}

// Without a statistics file system the script still gets a string, holding the message in place of
// the figures.
int GetFsStats(lua_State* L)
{
    KSL::RCPtr<KSL::IStatFS> stats = FindStatFS();
    return LuaReturnString(L, stats ? stats->GetStatsText() : std::string(kNoStatFS));
}

int DumpFsLog(lua_State* L)
{
    const char* name = nullptr;
    KSL::RCPtr<KSL::IStatFS> stats = ReadStatFSExport(L, name);
    if (!stats)
        return 0;
    std::string path;
    // A refused path is reported here, whereas SaveLoadOrder hands it back as nil and the error.
    if (const char* error = LuaCheckScriptWritePath(name, path))
        return LuaReportAndReturn(L, error);
    stats->WriteCallLog(path.c_str());
    return 0;
}

int SaveLoadOrder(lua_State* L)
{
    const char* name = nullptr;
    KSL::RCPtr<KSL::IStatFS> stats = ReadStatFSExport(L, name);
    if (!stats)
        return 0;
    std::string path;
    if (const char* error = LuaCheckScriptWritePath(name, path))
        return LuaReturnNilAndError(L, error);
    if (const char* error = KSL::ReplaceFile(path.c_str(), stats->GetLoadOrder()))
        return LuaReturnNilAndError(L, error);
    return 0;
}

// The list has no closing null pair, which luaL_register would need to find the end, so it can't
// be passed to that function.
const luaL_Reg kFileFunctions[] = {
    {"GetUserUpdateString", GetUserUpdateString},
    {"FileAgeOlderThanDays", FileAgeOlderThanDays},
    {"ReadPlayerProfile", ReadPlayerProfile},
    {"WritePlayerProfile", WritePlayerProfile},
    {"ObfuscateData", ObfuscateData},
    {"UnobfuscateData", UnobfuscateData},
    {"AuthenticateFile", AuthenticateFile},
    {"GetFsStats", GetFsStats},
    {"DumpFsLog", DumpFsLog},
    {"SaveLoadOrder", SaveLoadOrder},
};

} // namespace

// The KSL::Error kinds are matched by address and the other texts by content. A copy of a
// KSL::Error text at another address therefore gives 1. The null test must stay first, since
// strcmp needs a valid string.
int LuaStorageResultCode(const char* error)
{
    if (!error)
        return 0;
    if (error == KSL::Error::NotReady || std::strcmp(error, "Storage disconnected") == 0)
        return 6;
    if (error == KSL::Error::FileNotFound)
        return 5;
    if (std::strcmp(error, "No such user") == 0)
        return 4;
    if (std::strcmp(error, kFileCorrupt) == 0)
        return 3;
    if (error == KSL::Error::DiskFull)
        return 2;
    return 1;
}

void LuaRegisterUtilityFileFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFileFunctions);
}

} // namespace KGE

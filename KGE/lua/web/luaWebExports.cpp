/*
 * Gives scripts global functions that post one bug report at a time and fetch one file at a time,
 * with the state of both kept in g_web. A begin function refuses while the earlier transfer is
 * still held, the status functions only poll, and an end function must be called to free the slot
 * even when the transfer has finished by itself. The downloader lives in KSL::g_pCurrentDownload,
 * so the download functions look at that pointer as well as the flag here. Fetched bytes stay in a
 * scratch file until DownloadEnd moves them to the script's target or drops them.
 */
#include "KGE/lua/web/luaWebExports.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <memory>
#include <optional>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crVersion.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/web/crDownloader.h"
#include "KSL/web/crWebPost.h"
#include "platform/http/httpUrl.h"

namespace KGE {

namespace {

constexpr char kOneReport[] = "Only one bug can be reported at the same time! Close the reporting of the previous bug.";
constexpr char kOneDownload[] =
    "Only one download can be executed at the same time! Stop or wait for the finish previous one.";
constexpr char kNotVerified[] = "Download not verified: no SHA-256 was given to DownloadBegin";

// The report pointer is itself the busy mark: it stays set after the request has finished or
// failed, until ReportBugEnd or LuaEndWebTransfers resets it. The two download flags change
// together, in DownloadBegin and EndDownload.
struct WebState {
    std::unique_ptr<KSL::WebPostRequest> report;
    bool downloadActive = false;
    bool downloadHashed = false;
};

WebState g_web;

// Reports carry log files: they go only to servers that prove who they are, or to this machine,
// named as the address's whole host (no user part). The address is read as the request will read
// it, and the request is given the address as read.
std::optional<std::string> ReportAddress(const char* url)
{
    const std::optional<plat::HttpUrlParts> parts = plat::ParseHttpUrl(url);
    if (!parts)
        return std::nullopt;
    if (parts->scheme == "https")
        return parts->url;
    const bool local = parts->host == "127.0.0.1" || strcasecmp(parts->host.c_str(), "localhost") == 0;
    if (parts->scheme != "http" || !parts->user.empty() || !local)
        return std::nullopt;
    return parts->url;
}

int ReportBetaBugBegin(lua_State* L)
{
    if (g_web.report) {
        ConsoleError(kOneReport);
        return 0;
    }
    const char* url = nullptr;
    const char* summary = nullptr;
    const char* description = nullptr;
    const char* file = nullptr;
    using namespace LuaArgs::Token;
    if (LuaArgs::Read<false, Str, Str, Str, Str>(L, url, summary, description, file).error)
        return 0;
    const std::optional<std::string> address = ReportAddress(url);
    if (!address) {
        ConsoleError((std::string("Bug reports are sent over https only: ") + url).c_str());
        return 0;
    }
    // A null result leaves the slot free, so a script can try again without calling ReportBugEnd.
    // The reason is taken from this thread's message buffer, which may be absent, and a null
    // pointer must not be added to a string.
    g_web.report = KSL::PostBugReport(address->c_str(), summary, description, file);
    if (!g_web.report) {
        const char* detail = KSL::Debug::FindThreadMessageBuffer();
        ConsoleError((std::string("The bug report was not sent: ") + (detail ? detail : "")).c_str());
        return 0;
    }
    return LuaReturnBool(L, true);
}

// The full report form is not sent anywhere: the call only checks its texts.
int ReportBugBegin(lua_State* L)
{
    // A beta report in progress blocks this form too, although this form never takes the slot
    // itself.
    if (g_web.report) {
        ConsoleError(kOneReport);
        return 0;
    }
    const char* texts[8] = {};
    using namespace LuaArgs::Token;
    // Exactly seven arguments go to the seven-text reader, whose error is reported. Other counts
    // go through the eight-text reader, whose error is not looked at: a text it could not fill is
    // still null and is caught by the loop below.
    if (lua_gettop(L) == 7) {
        if (const char* error = LuaArgs::Read_Str_Str_Str_Str_Str_Str_Str(L, texts[0], texts[1], texts[2], texts[3],
                                                                          texts[4], texts[5], texts[6])
                                    .error) {
            LuaReportError(L, error, 1);
            return 0;
        }
    } else {
        LuaArgs::Read<false, Str, Str, Str, Str, Str, Str, Str, Str>(L, texts[0], texts[1], texts[2], texts[3],
                                                                     texts[4], texts[5], texts[6], texts[7]);
    }
    // The eighth text may be missing; the seven before it may not.
    for (int i = 0; i < 7; ++i)
        if (!texts[i])
            return 0;
    return LuaReturnBool(L, true);
}

// Returns two booleans, running and failed. Both are false when no report is held, which looks the
// same as a report that ended well, so a script has to remember whether it began one.
int ReportBugStatus(lua_State* L)
{
    lua_pushboolean(L, g_web.report && g_web.report->IsRunning());
    lua_pushboolean(L, g_web.report && g_web.report->HasFailed());
    return 2;
}

int ReportBugEnd(lua_State*)
{
    g_web.report.reset();
    return 0;
}

// The version is padded so that its parts keep their width: major 1, minor 2 and build 3 give
// "1.02.003" after the application's name.
std::string UserAgent()
{
    KSL::RCPtr<KSL::IVersion> version = KSL::Version::Load();
    char number[48];
    std::snprintf(number, sizeof number, "%d.%02d.%03d", version->GetMajor(), version->GetMinor(), version->GetBuild());
    return KSL::GetRegistryAppName(false) + " " + number;
}

// Returns true once the transfer has started, nil and an error when the scratch file cannot be
// opened, and no value when the slot is taken, the arguments are bad or no downloader is made. The
// early returns leave the slot free.
int DownloadBegin(lua_State* L)
{
    if (g_web.downloadActive) {
        LuaReportError(L, kOneDownload, 1);
        return 0;
    }
    const char* url = nullptr;
    int32_t byteCount = 0;
    const char* sha256 = "";
    const char* error = lua_gettop(L) == 3 ? LuaArgs::Read_Str_Int_Str(L, url, byteCount, sha256).error
                                           : LuaArgs::Read_Str_Int(L, url, byteCount).error;
    if (error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    // Must come before the cast to unsigned below, where a size of -1 would turn into 4294967295.
    if (byteCount <= 0)
        return 0;
    KSL::RCPtr<KSL::IBlock> file;
    const uint32_t mode = KSL::FS::kRead | KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate |
                          KSL::FS::kShareRead | KSL::FS::kShareWrite;
    if (const char* openError = KSL::FS::Open(file, KSL::FS::kDownloadFile, mode)) {
        lua_pushnil(L);
        lua_pushstring(L, openError);
        return 2;
    }
    file->SetSize(0);
    KSL::RCPtr<KSL::CDownloader> downloader =
        KSL::CreateDownloader(url, static_cast<uint32_t>(byteCount), UserAgent().c_str(), file);
    if (!downloader)
        return 0;
    // The hash is set and the downloader made current before Start, so the transfer never runs
    // without either. The flags follow last, when nothing can fail any more.
    downloader->SetExpectedHash(sha256);
    KSL::SetCurrentDownloader(downloader.Get());
    downloader->Start();
    g_web.downloadActive = true;
    g_web.downloadHashed = *sha256 != '\0';
    return LuaReturnBool(L, true);
}

// With no download held this returns no values, unlike ReportBugStatus, so a script sees nil
// instead of false.
int DownloadStatus(lua_State* L)
{
    if (!g_web.downloadActive || !KSL::g_pCurrentDownload)
        return 0;
    lua_pushboolean(L, KSL::g_pCurrentDownload->IsRunning());
    lua_pushboolean(L, KSL::g_pCurrentDownload->IsFailed());
    return 2;
}

int DownloadSize(lua_State* L)
{
    if (!g_web.downloadActive || !KSL::g_pCurrentDownload)
        return 0;
    return LuaReturnInt(L, static_cast<int32_t>(KSL::g_pCurrentDownload->GetDownloaded()));
}

// Frees the download slot in whatever state the transfer is. Stop goes through the global pointer
// and so has to precede clearing it. The scratch file is deleted at the end, so bytes worth
// keeping must have been saved before this call.
void EndDownload()
{
    if (KSL::g_pCurrentDownload)
        KSL::g_pCurrentDownload->Stop();
    KSL::SetCurrentDownloader(nullptr);
    g_web.downloadActive = false;
    g_web.downloadHashed = false;
    // Held over both the test and the delete, so the two act on the same state of the file system.
    KSL::FSLockScope lock;
    if (KSL::FS::Exists(KSL::FS::kDownloadFile))
        KSL::FS::Delete(KSL::FS::kDownloadFile);
}

// Returns true when the bytes were put in the target's place, false when the download was ended
// without that, and nil with an error when the hash, the path or the saving stood in the way. A
// bad argument returns earlier and leaves the download held, so the call can be repeated.
int DownloadEnd(lua_State* L)
{
    if (!g_web.downloadActive || !KSL::g_pCurrentDownload)
        return 0;
    bool saved = false;
    if (lua_gettop(L) >= 1) {
        const char* target = nullptr;
        if (const char* error = LuaArgs::Read<false, LuaArgs::Token::Str>(L, target).error) {
            LuaReportError(L, error, 1);
            return 0;
        }
        KSL::IDownloader& download = *KSL::g_pCurrentDownload;
        // A download that is still running or has failed skips this block: it is ended below and
        // the script gets false. Calling too early therefore cancels the transfer.
        if (!download.IsRunning() && !download.IsFailed()) {
            // Bytes that no hash vouches for are never installed, and nothing is left to wait for.
            if (!g_web.downloadHashed) {
                EndDownload();
                return LuaReturnNilAndError(L, kNotVerified);
            }
            // A refused target ends the download too: no later call installs its bytes.
            std::string path;
            if (const char* error = LuaCheckScriptWritePath(target, path)) {
                EndDownload();
                return LuaReturnNilAndError(L, error);
            }
            // The download takes the target's place in one step, as every file the engine replaces.
            const std::string temporary = path + ".tmp";
            // For a target "a/b.txt" the bytes are written to "a/b.txt.tmp" first, so a save that
            // breaks off leaves the old target as it was, and the partial copy is deleted.
            const char* error = KSL::FS::SaveDownloadedFile(temporary.c_str());
            if (error)
                KSL::FS::Delete(temporary.c_str());
            else
                error = KSL::MoveIntoPlace(temporary.c_str(), path.c_str());
            if (error) {
                EndDownload();
                return LuaReturnNilAndError(L, error);
            }
            saved = true;
        }
    }
    EndDownload();
    return LuaReturnBool(L, saved);
}

const luaL_Reg kWebFunctions[] = {
    {"ReportBetaBugBegin", ReportBetaBugBegin},
    {"ReportBugBegin", ReportBugBegin},
    {"ReportBugStatus", ReportBugStatus},
    {"ReportBugEnd", ReportBugEnd},
    {"DownloadBegin", DownloadBegin},
    {"DownloadStatus", DownloadStatus},
    {"DownloadSize", DownloadSize},
    {"DownloadEnd", DownloadEnd},
};

} // namespace

void LuaRegisterWebFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kWebFunctions);
}

void LuaEndWebTransfers()
{
    g_web.report.reset();
    // EndDownload stops whatever downloader is current, so it runs only when DownloadBegin has set
    // one.
    if (g_web.downloadActive)
        EndDownload();
}

} // namespace KGE

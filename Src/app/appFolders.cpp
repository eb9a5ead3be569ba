/*
 * Connects folders and pack files to the engine's file system and takes them out again. Folders go
 * through MountFolderAs, which mounts each one in the root table, remembers it and has it watched
 * for changes. Packs come from scripts through fs.Mount, which copies the file into memory and
 * adds it to the union. Both kinds are recorded only once they are in place, and UnmountTransFS
 * uses those records to undo everything at the end.
 */
#include "Src/app/appFolders.h"

#include "Src/app/appBoot.h"
#include "Src/app/appGameApp.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/reload/luaFolderWatch.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crText.h"
#include "KSL/data/crRegistry.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsPath.h"
#include "KSL/pack/fsPack.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace KGE {

namespace {

// Keeps a reference to each mounted folder until UnmountTransFS; the mount paths in the next list
// are added in the same order.
std::vector<KSL::RCPtr<KSL::IFileSystem>> s_userFolders;
// Where MountFolderAs mounted them: a folder a game never mounts is not one that failed to unmount.
std::vector<std::string> s_userFolderMounts;

// The path is stored in lower case, because FsUnmount searches by it.
struct ScriptPack {
    KSL::RCPtr<KSL::IFileSystem> pack;
    std::string path;
    std::string mode;
};
std::vector<ScriptPack> s_scriptPacks;

// "a" becomes "a/" and "a/" stays as it is; an empty folder becomes "/".
std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder two levels above the program's folder.
std::string DevelopmentRoot()
{
    // Callers append "KR/Shaders" or "KGE/Scripts" directly, so they rely on the result ending
    // with a slash.
    std::string folder = GetExecDirectory();
    KSL::GetParentFolder(folder);
    KSL::GetParentFolder(folder);
    return folder;
}

// fs.Mount(path, mode) returns true, or false and the reason. The file is opened before the mode
// is looked at, so a missing file is reported even when the mode is unknown too.
int FsMount(lua_State* L)
{
    const char* path = nullptr;
    const char* mode = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, path, mode).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    auto fail = [L](const char* text) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, text);
        return 2;
    };
    if (const char* error = KSL::CheckRelativePath(path))
        return fail(error);
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error = KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kShareRead))
        return fail(error);
    // The texture manager's yielded memory does not exist yet: "dtm-mem" fails as having none.
    if (strcasecmp(mode, "dtm-mem") == 0)
        return fail(KSL::Error::AllocationError);
    if (strcasecmp(mode, "mem") != 0)
        return fail("Unknown mode");
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateMemBlock(memory, 256);
    if (!memory)
        return fail(KSL::Error::AllocationError);
    // The whole pack is copied, so later reads are served from memory and not from the file.
    if (const char* error = KSL::CopyBlock(file, memory))
        return fail(error);
    KSL::RCPtr<KSL::IPool> pool;
    KSL::RCPtr<KSL::IFileSystem> pack;
    if (const char* error = KSL::OpenBlockPool(pool, memory))
        return fail(error);
    if (const char* error = KSL::CreatePackFS(pack, pool))
        return fail(error);
    if (const char* error = Boot::RegisterInUnion(pack))
        return fail(error);
    std::string lower = path;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Reached only after the union has accepted the pack, so no entry here stands for a pack that
    // was never registered. Mounting a path twice makes two entries.
    s_scriptPacks.push_back({pack, lower, mode});
    lua_pushboolean(L, 1);
    return 1;
}

int FsUnmount(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    std::string lower = path;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Removes the first entry with this path; a pack mounted twice needs two calls. A path that is
    // not mounted is ignored without an error.
    for (size_t i = 0; i < s_scriptPacks.size(); ++i)
        if (s_scriptPacks[i].path == lower) {
            Boot::UnregisterFromUnion(s_scriptPacks[i].pack);
            // The order of the list does not matter, so the last entry fills the gap and nothing
            // else has to move.
            s_scriptPacks[i] = std::move(s_scriptPacks.back());
            s_scriptPacks.pop_back();
            break;
        }
    return 0;
}

void UnmountAllScriptPacks()
{
    for (ScriptPack& pack : s_scriptPacks)
        Boot::UnregisterFromUnion(pack.pack);
    s_scriptPacks.clear();
}

} // namespace

// Creates the folder if it is missing, mounts it and starts watching it. Returns false at the
// first step that fails, before anything is recorded.
bool MountFolderAs(const char* folder, const char* mountPath)
{
    // Writable roots are operating-system folders: each is mounted as a native file system confined
    // to it, so no path below the mount, nor a link placed in the folder, leads out of it.
    KSL::RCPtr<KSL::IFileSystem> disk;
    // File system calls return an error text or null, so a true condition means failure. This
    // first file system has no root folder and serves only to find or create the one to be
    // mounted.
    if (KSL::CreateNativeFS(disk))
        return false;
    if (!disk->Exists(folder) && disk->CreatePath(folder)) {
        KSL_ERROR(KSL::g_catDebug, "Can't create path: %s\n", folder);
        return false;
    }
    KSL::RCPtr<KSL::IDispatchFS> table = Boot::RootMountTable();
    if (!table)
        return false;
    KSL::RCPtr<KSL::IFileSystem> native;
    // The order counts: Mount runs only if the confined file system could be created.
    if (KSL::CreateNativeFS(native, folder) || table->Mount(native, mountPath))
        return false;
    s_userFolders.push_back(native);
    s_userFolderMounts.emplace_back(mountPath);
    AddWatchFolder(WithSeparator(folder), mountPath);
    return true;
}

// Mounts the user's folders, with AppData beside the program when local is true and in the user's
// application data otherwise. Returns false as soon as a needed mount fails.
bool SetupDirectories(bool local)
{
    std::string appData;
    if (local)
        appData = std::string(GetExecDirectory()) + "/AppData";
    else
        appData = WithSeparator(KSL::GetSpecialFolderPath(KSL::CSIDL_APPDATA)) + KSL::GetRegistryAppName(false);
    if (!MountFolderAs(appData.c_str(), "AppData"))
        return false;
    // Has to follow the mount of "AppData", which it announces to the renderer.
    KR::OnUserFolderMounted();
    if (!g_bDeveloper) {
        std::string documents = KSL::GetSpecialFolderPath(KSL::CSIDL_MYPICTURES);
        // The personal folder stands in when the system names no pictures folder.
        if (documents.empty())
            documents = KSL::GetSpecialFolderPath(KSL::CSIDL_PERSONAL);
        documents = WithSeparator(documents) + KSL::GetRegistryAppName(false);
        if (!MountFolderAs(documents.c_str(), "MyDocuments"))
            return false;
    }
    const std::string shaders = DevelopmentRoot() + "KR/Shaders";
    // A missing shader folder is no error and is skipped; one that exists but cannot be mounted
    // fails the set-up.
    if (std::filesystem::is_directory(shaders) && !MountFolderAs(shaders.c_str(), "Shaders/KR"))
        return false;
    return true;
}

void MapScriptFolder()
{
    const std::string scripts = DevelopmentRoot() + "KGE/Scripts";
    // The development scripts are used only when "Data/KGE" is not already present, so they never
    // cover scripts that are.
    if (!KSL::FS::Exists("Data/KGE") && std::filesystem::is_directory(scripts))
        MountFolderAs(scripts.c_str(), "Data/KGE");
}

void UnmountTransFS()
{
    // Script packs live in the union, not in the root table, so they are taken out separately and
    // even when there is no table.
    UnmountAllScriptPacks();
    KSL::RCPtr<KSL::IDispatchFS> table = Boot::RootMountTable();
    static const char* const kMounts[] = {"AppData", "MyDocuments", "Data/KGE", "AppData/CurrentUser",
                                          "write",   "Shaders/KR"};
    // "write" is tried whatever the records say; the other paths only if MountFolderAs recorded
    // them.
    auto mounted = [](const char* path) {
        return std::strcmp(path, "write") == 0 ||
               std::find(s_userFolderMounts.begin(), s_userFolderMounts.end(), path) != s_userFolderMounts.end();
    };
    if (table)
        for (const char* path : kMounts)
            if (mounted(path) && table->Unmount(path))
                KSL_ERROR(KSL::g_catDebug, "Can't unregister TransFS: %s (not mounted?)\n", path);
    // The records are dropped even if an unmount failed, so a later set-up starts from empty
    // lists.
    s_userFolders.clear();
    s_userFolderMounts.clear();
    ClearWatchFolders();
}

void LuaOpenFileSystemModule(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {{"Mount", FsMount}, {"Unmount", FsUnmount}, {nullptr, nullptr}};
    // luaL_register leaves the module table on the stack, which the next line removes; the null
    // pair ends the function list.
    luaL_register(L, "fs", kFunctions);
    lua_pop(L, 1);
}

} // namespace KGE

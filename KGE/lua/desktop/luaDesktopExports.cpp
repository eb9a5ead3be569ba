/*
 * Lets Lua scripts reach the desktop: registry values under the vendor's key, the clipboard, file
 * dialogs, opening addresses and the monetary thousands separator. Each global reads its arguments
 * through LuaArgs, reports a mismatch and otherwise passes the values to the KSL or plat layer.
 * Registry reads share one helper and both dialogs share another, so path and cancel handling are
 * the same for opening and saving. Text from a script is checked before it becomes part of a key
 * path or reaches the opener.
 */
#include "KGE/lua/desktop/luaDesktopExports.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaVars.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crRegistry.h"
#include "KSL/fs/fsPath.h"
#include "KSL/term/crClipboard.h"
#include "platform/dialog/dlgFileDialog.h"
#include "platform/sys/sysShellOpen.h"

namespace KGE {

namespace {

constexpr char kVendorKey[] = "SOFTWARE\\Corvanth Games\\";
// One UTF-16 unit takes at most 3 bytes in UTF-8, so 64 units fit in 192 bytes.
constexpr size_t kMaxSeparatorBytes = 64 * 3; // 64 UTF-16 units at most

// An application name names one key below the vendor's: it may not climb or reach further.
bool IsPlainKeyName(const char* name)
{
    return *name && std::strpbrk(name, "\\/") == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Reads a value from the application's key below the vendor key. The application name is appended
// unchecked, so a caller that takes it from a script must test it with IsPlainKeyName first. The
// result of Open is not looked at; GetString decides what the caller gets.
std::string ReadAppValue(const char* application, const char* valueName)
{
    const KSL::RegKey root(KSL::kLocalMachine);
    KSL::RegKey key;
    key.Open(root, (std::string(kVendorKey) + application).c_str(), KSL::RegKey::kRead);
    return key.GetString(valueName);
}

int RegistryRead(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    return LuaReturnString(L, ReadAppValue(KSL::GetAppName().c_str(), name));
}

// Writing is allowed unless config.WriteToRegistry exists as an integer variable with the value 0;
// a missing variable or one of another type leaves it allowed.
bool RegistryWritesAllowed()
{
    auto* variable = dynamic_cast<LuaInt*>(LuaVar::Find("config.WriteToRegistry"));
    return !variable || variable->GetValue() != 0;
}

// True once the value is stored; a value the store could not keep (a full disk, a folder that
// cannot be written) is reported and gives nil and the error, so that the script knows.
int RegistryWrite(lua_State* L)
{
    // With writes switched off the script gets no value at all and no report, which differs from
    // the nil and error of a failed write. The arguments are not even read.
    if (!RegistryWritesAllowed())
        return 0;
    const char* name = nullptr;
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, name, text).error)
        return LuaReportAndReturn(L, error);
    const KSL::RegKey root(KSL::kLocalMachine);
    KSL::RegKey key;
    const char* error = key.Open(root, (std::string(kVendorKey) + KSL::GetAppName()).c_str(), KSL::RegKey::kWrite);
    // The value is set only if the key opened, so error keeps the first failure.
    if (!error)
        error = key.SetString(name, text);
    if (!error)
        return LuaReturnBool(L, true);
    // The thread's message buffer is preferred as the more detailed text; without one, the error
    // returned by the key is used.
    const char* detail = KSL::Debug::FindThreadMessageBuffer();
    const std::string report = std::string("RegistryWrite - not written: ") + (detail ? detail : error);
    LuaReportError(L, report.c_str(), 1);
    return LuaReturnNilAndError(L, report.c_str());
}

int RegistryGetAppPath(lua_State* L)
{
    const char* application = nullptr;
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str_Str(L, application, name).error)
        return LuaReportAndReturn(L, error);
    // The name comes from the script and is about to become part of the key path. A refused name
    // is reported and still answers with a string, the empty one.
    if (!IsPlainKeyName(application)) {
        LuaReportError(L, "RegistryGetAppPath - the application must be a plain key name", 1);
        return LuaReturnString(L, "");
    }
    return LuaReturnString(L, ReadAppValue(application, name));
}

int CopyToClipboard(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return LuaReportAndReturn(L, error);
    KSL::SetClipboardText(text);
    return 0;
}

int GetFromClipboard(lua_State* L)
{
    const char* text = KSL::GetClipboardText();
    // Null from the clipboard returns no value, while an empty text still returns a string.
    return text ? LuaReturnString(L, text) : 0;
}

// The dialog's answer: the chosen path with '/' separators, nothing when cancelled, or nil and
// the error of a folder that is no valid name.
int BrowseDialog(lua_State* L, plat::FileDialogRequest& request, const char* folder)
{
    const char* error = nullptr;
    // The folder is checked before the dialog opens. A bad name is not reported, only returned as
    // nil and the error, so a script can tell it from a cancelled dialog, which returns nothing.
    request.folder = KSL::ValidateFileName(folder, error);
    if (error) {
        lua_pushnil(L);
        lua_pushstring(L, error);
        return 2;
    }
    const std::optional<std::string> chosen = plat::ShowFileDialog(request);
    return chosen ? LuaReturnString(L, KSL::ToForwardSlashes(chosen->c_str())) : 0;
}

int OpenBrowseDialog(lua_State* L)
{
    const char* folder = "";
    const char* filter = "";
    bool mustExist = true;
    const char* error = nullptr;
    // Arguments are read only when there are 2 or 3 of them; with any other number the dialog
    // opens with the defaults above and no error is raised.
    if (lua_gettop(L) == 2)
        error = LuaArgs::Read_Str_Str(L, folder, filter).error;
    else if (lua_gettop(L) == 3)
        error = LuaArgs::Read_Str_Str_Bool(L, folder, filter, mustExist).error;
    if (error)
        return LuaReportAndReturn(L, error);
    plat::FileDialogRequest request;
    // The filter also serves as the initial file name, since this call has no argument for one.
    request.fileName = filter;
    request.filter = filter;
    request.mustExist = mustExist;
    return BrowseDialog(L, request, folder);
}

int SaveBrowseDialog(lua_State* L)
{
    const char* folder = "";
    const char* filter = "";
    const char* fileName = "";
    const char* error = nullptr;
    // The third argument is a file name here, where OpenBrowseDialog takes a flag; with 2
    // arguments the name stays empty.
    if (lua_gettop(L) == 2)
        error = LuaArgs::Read_Str_Str(L, folder, filter).error;
    else if (lua_gettop(L) == 3)
        error = LuaArgs::Read_Str_Str_Str(L, folder, filter, fileName).error;
    if (error)
        return LuaReportAndReturn(L, error);
    plat::FileDialogRequest request;
    request.save = true;
    request.fileName = fileName;
    request.filter = filter;
    return BrowseDialog(L, request, folder);
}

// Web and mail addresses open in the user's programs; other schemes could start handlers that
// run code, and a leading '-' would reach the opener as an option.
bool MayOpen(const char* target)
{
    if (!*target || target[0] == '-')
        return false;
    const char* colon = std::strchr(target, ':');
    const char* slash = std::strchr(target, '/');
    const bool hasScheme = colon && colon - target > 1 && (!slash || colon < slash);
    if (!hasScheme)
        return true;
    const std::string scheme(target, static_cast<size_t>(colon - target));
    // Case does not matter: "HTTP" matches. "localhost:80" is refused, because "localhost" counts
    // as its scheme.
    for (const char* allowed : {"http", "https", "mailto"})
        if (strcasecmp(scheme.c_str(), allowed) == 0)
            return true;
    return false;
}

int OpenAddress(lua_State* L)
{
    const char* target = nullptr;
    const char* folder = "";
    // The optional second argument is the folder passed on to the opener; otherwise it stays
    // empty.
    const char* error =
        lua_gettop(L) == 2 ? LuaArgs::Read_Str_Str(L, target, folder).error : LuaArgs::Read_Str(L, target).error;
    if (error)
        return LuaReportAndReturn(L, error);
    if (!MayOpen(target))
        return LuaReportAndReturn(L, (std::string("OpenAddress - refused to open ") + target).c_str());
    plat::ShellOpen(target, folder);
    return 0;
}

int ThousandsSeparator(lua_State* L)
{
    std::string separator;
    // A separate locale object is queried, so the locale of the process stays as it is. The text
    // is copied into the string before freelocale, as the returned pointer belongs to that object.
    // If no locale can be created, the script gets an empty string.
    if (locale_t user = newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(0))) {
        separator = nl_langinfo_l(MON_THOUSANDS_SEP, user);
        freelocale(user);
    }
    if (separator.size() > kMaxSeparatorBytes)
        separator.resize(kMaxSeparatorBytes);
    return LuaReturnString(L, separator);
}

// The left column is the global name that scripts call; renaming an entry breaks the scripts that
// use it.
const luaL_Reg kDesktopFunctions[] = {
    {"RegistryRead", RegistryRead},
    {"RegistryWrite", RegistryWrite},
    {"RegistryGetAppPath", RegistryGetAppPath},
    {"CopyToClipboard", CopyToClipboard},
    {"GetFromClipboard", GetFromClipboard},
    {"OpenBrowseDialog", OpenBrowseDialog},
    {"SaveBrowseDialog", SaveBrowseDialog},
    {"OpenAddress", OpenAddress},
    {"ThousandsSeparator", ThousandsSeparator},
};

} // namespace

void LuaRegisterDesktopFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kDesktopFunctions);
}

} // namespace KGE

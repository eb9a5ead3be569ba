/*
 * Turns a script's path into one normalized form, or refuses it with an error kind. The write
 * check builds on the general one, so its folder test sees only forward slashes and an accepted
 * relative path.
 */
#include "KGE/lua/luaScriptPaths.h"

#include <cstring>

#include "KGE/lua/luaBase.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsPath.h"

namespace KGE {

const char* LuaCheckScriptPath(const char* path, std::string& normalized)
{
    normalized.clear();
    if (!path)
        return KSL::Debug::SetThreadError(KSL::Error::PathNotFound, "no path");
    std::string forward = KSL::ToForwardSlashes(path);
    if (const char* error = KSL::CheckRelativePath(forward.c_str()))
        return error;
    KSL::NormalizePath(forward.data());
    // Normalizing works in place and can shorten the text, so the string's length is cut back to
    // the new terminator.
    forward.resize(std::strlen(forward.c_str()));
    normalized = std::move(forward);
    return nullptr;
}

namespace {

bool IsUnderRoot(const std::string& path, const char* root)
{
    size_t length = std::strlen(root);
    // The slash must follow the root's name: "AppData/a.txt" passes, while "AppData2/a.txt" and
    // plain "AppData" do not.
    return path.size() > length && KSL::StrNICmp(path.c_str(), root, length) == 0 && path[length] == '/';
}

} // namespace

const char* LuaCheckScriptWritePath(const char* path, std::string& normalized)
{
    if (const char* error = LuaCheckScriptPath(path, normalized))
        return error;
    if (IsUnderRoot(normalized, "AppData") || IsUnderRoot(normalized, "MyDocuments") ||
        (g_bDeveloper && IsUnderRoot(normalized, "Write")))
        return nullptr;
    // Unlike after a refusal by LuaCheckScriptPath, `normalized` still holds the path here.
    return KSL::Debug::SetThreadErrorF(KSL::Error::AccessDenied, "scripts write under AppData or MyDocuments only: %s",
                                       normalized.c_str());
}

} // namespace KGE

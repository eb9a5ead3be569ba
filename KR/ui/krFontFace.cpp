#include "KR/ui/krFontFace.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KR/ui/krUIL.h"
#include "KR/ui/krWinFontFace.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crRenderLog.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KR::UIL {

namespace {

struct Registry {
    std::vector<std::unique_ptr<IFontFace>> faces;
    std::vector<std::string> descriptions;
    std::unordered_map<std::string, FontID> ids;
    // Descriptions no face could be made of: each is reported once, not on every frame it is drawn.
    std::unordered_set<std::string> failed;
};
Registry s_registry;

// "file:line: " of the script running under the game lock, when one is.
std::string ScriptLine()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return {};
    KSL::ScopedLock lock(KGE::g_GameLock);
    lua_Debug ar{};
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
        if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
            return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    return {};
}

} // namespace

FontID GetFontID(const char* description, const char* forText)
{
    const std::string text = description ? description : "";
    {
        KSL::ScopedLock lock(g_Lock);
        const auto known = s_registry.ids.find(text);
        if (known != s_registry.ids.end())
            return known->second;
    }
    // A face reads the scripts' font styles under the game lock, which comes before the interface lock.
    auto face = std::make_unique<CWinFontFace>();
    if (const std::string problem = face->Init(text.c_str()); !problem.empty()) {
        {
            KSL::ScopedLock lock(g_Lock);
            if (!s_registry.failed.insert(text).second)
                return 0;
        }
        const std::string shown = forText ? ", for the text \"" + std::string(forText) + "\"" : std::string();
        KSL_ERROR(KSL::g_catKR, "%sFont \"%s\"%s: %s; the default font is used\n", ScriptLine().c_str(), text.c_str(),
                  shown.c_str(), problem.c_str());
        return 0;
    }
    KSL::ScopedLock lock(g_Lock);
    // Another thread may have made the same face meanwhile.
    const auto known = s_registry.ids.find(text);
    if (known != s_registry.ids.end())
        return known->second;
    const FontID id = FontID(s_registry.faces.size());
    s_registry.faces.push_back(std::move(face));
    s_registry.descriptions.push_back(text);
    s_registry.ids.emplace(text, id);
    return id;
}

bool IsFontID(FontID id)
{
    KSL::ScopedLock lock(g_Lock);
    return id >= 0 && size_t(id) < s_registry.faces.size();
}

IFontFace* GetFontFace(FontID id)
{
    KSL::ScopedLock lock(g_Lock);
    return IsFontID(id) ? s_registry.faces[size_t(id)].get() : nullptr;
}

std::string GetFontDescriptionOf(FontID id)
{
    KSL::ScopedLock lock(g_Lock);
    return IsFontID(id) ? s_registry.descriptions[size_t(id)] : std::string();
}

void ReleaseFontFaces()
{
    {
        KSL::ScopedLock lock(g_Lock);
        s_registry = Registry();
    }
    CWinFontFace::RemoveFontFiles();
}

} // namespace KR::UIL

#include "KR/ui/krFontFace.h"

#include "KR/ui/krUIL.h"
#include "KR/ui/krWinFontFace.h"
#include "KSL/core/crRenderLog.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace KR::UIL {

namespace {

struct Registry {
    std::vector<std::unique_ptr<IFontFace>> faces;
    std::vector<std::string> descriptions;
    std::unordered_map<std::string, FontID> ids;
};
Registry s_registry;

} // namespace

FontID GetFontID(const char* description)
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
    if (!face->Init(text.c_str())) {
        KSL_ERROR(KSL::g_catKR, "Error creating font face");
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

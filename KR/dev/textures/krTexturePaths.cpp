// Texture names to file paths: the texture lists first, then the file system, then the folder of
// the current texture set.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"

#include <string>
#include <strings.h>

namespace KR {

namespace {
// Tried in this order against the known files only, not on disk; the first hit wins. With both
// a.tga and a.dds known, a request for a.bmp gives a.dds.
constexpr const char* kListedExtensions[] = {"dds", "tga", "xtex", "ptc", "jpg", "bmp", "png", "mct"};

// Fallback extensions probed on disk, each unless the name already has it.
constexpr const char* kProbedExtensions[] = {"tga", "dds"};
} // namespace

KSL::StrID CTextureLowLevel::ResolvePath(const char* name)
{
    return FindTextureFile(KSL::ToLower(name ? name : "").c_str());
}

KSL::StrID CTextureLowLevel::FindTextureFile(const char* name)
{
    // Held for the whole search, which reads m_knownFiles.
    KSL::ScopedLock lock(g_TexturePathLock);
    const std::string text(name);
    const auto known = [this](const std::string& path) { return m_knownFiles.count(KSL::StrID(path.c_str())) != 0; };
    if (known(text))
        return KSL::StrID(name);

    const size_t dot = text.rfind('.');
    const bool hasExtension = dot != std::string::npos;
    // The stem keeps its dot so that an extension can be appended directly: "ui/a.tga" splits into
    // "ui/a." and "tga".
    const std::string stem = hasExtension ? text.substr(0, dot + 1) : text;
    const std::string extension = hasExtension ? text.substr(dot + 1) : std::string();
    if (hasExtension)
        for (const char* candidate : kListedExtensions)
            if (known(stem + candidate))
                return KSL::StrID((stem + candidate).c_str());

    if (KSL::FS::Exists(name))
        return KSL::StrID(name);
    // Without an extension there is nothing to swap, so neither the other extensions nor the
    // texture set folder are tried.
    if (!hasExtension)
        return KSL::g_EmptyStrID;

    // The name's own extension is skipped because that file was just looked for: "a.tga" probes
    // only "a.dds".
    for (const char* candidate : kProbedExtensions)
        if (strcasecmp(extension.c_str(), candidate) != 0 && KSL::FS::Exists((stem + candidate).c_str()))
            return KSL::StrID((stem + candidate).c_str());

    // With the set "hd", "ui/a.tga" becomes "textures/hd/ui/a.tga".
    const std::string inSet = "textures/" + KSL::ToLower(cv::kr_TextureSet.GetValue()) + "/" + text;
    if (KSL::FS::Exists(inSet.c_str()))
        return KSL::StrID(inSet.c_str());
    // Cuts only the extension and leaves the dot, as in stem above.
    const std::string setStem = inSet.substr(0, inSet.size() - extension.size());
    for (const char* candidate : kProbedExtensions)
        if (strcasecmp(extension.c_str(), candidate) != 0 && KSL::FS::Exists((setStem + candidate).c_str()))
            return KSL::StrID((setStem + candidate).c_str());
    return KSL::g_EmptyStrID;
}

} // namespace KR

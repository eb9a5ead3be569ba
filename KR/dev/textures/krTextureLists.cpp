// What the texture manager reads at start and when the texture set changes: the texture lists,
// the header caches, the interface's centre rectangles and the atlas indexes.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/fs/fsGlobal.h"

#include <string>
#include <strings.h>

namespace KR {

namespace {
UIRectangleHooks s_uiRectangleHooks;

// Splits a list into lines and registers each non-empty one as a known file. The caller holds
// g_TextureLock.
void AddListedFiles(const std::vector<uint8_t>& list)
{
    std::string line;
    // Runs one step past the end and treats it as a line break, so a last line without one still
    // counts. "a\r\nb" gives "a" at the \r, nothing at the \n, and "b" at the end.
    for (size_t i = 0; i <= list.size(); ++i) {
        const char c = i < list.size() ? char(list[i]) : '\n';
        if (c != '\n' && c != '\r' && c != '\0') {
            line += c;
            continue;
        }
        if (!line.empty())
            g_pTextureLowLevel->AddKnownFile(line.c_str());
        line.clear();
    }
}
} // namespace

void TextureManager::SetUIRectangleHooks(const UIRectangleHooks& hooks)
{
    // LoadTextureLists reads the hooks when it runs, so they must be set before it. Either one may
    // be left empty.
    s_uiRectangleHooks = hooks;
}

void TextureManager::LoadTextureLists()
{
    RenderTrace::Step("TextureManager::LoadTextureLists");
    {
        KSL::ScopedLock lock(g_TextureLock);
        std::vector<std::string> paths;
        KSL::FS::ListFiles("texlst/", paths, "*.lst");
        for (const std::string& path : paths) {
            std::vector<uint8_t> list;
            // A null result means success; a list that cannot be read is skipped and the others
            // still load.
            if (!ReadWholeTextureFile(path.c_str(), list))
                AddListedFiles(list);
        }
        paths.clear();
        KSL::FS::ListFiles("Textures/", paths, "billboard*.*");
        for (const std::string& path : paths)
            g_pTextureLowLevel->AddKnownFile(path.c_str());

        g_pTextureLowLevel->Headers().LoadCacheFolder("Materials/");

        // Made ready here so that the picture drawn for missing textures does not wait for its
        // first use. Entries filled by their creator or read in the background are left alone.
        if (g_pTextureLowLevel->IsValid(g_ErrorTextureId)) {
            CTextureLowLevel::Entry& error = g_pTextureLowLevel->EntryAt(g_ErrorTextureId);
            // The id was made before the packs were mounted; its file may have come with them.
            if (error.path == KSL::g_EmptyStrID)
                error.path = g_pTextureLowLevel->ResolvePath(error.name);
            if (error.path != KSL::g_EmptyStrID && !error.external && !error.async && !error.baseTexture)
                g_pTextureLowLevel->GetDeviceTexture(g_ErrorTextureId);
        }
    }

    // The interface layer takes its own lock before the texture lock, so it is called without it.
    std::vector<std::string> rectangles;
    KSL::FS::ListFilesTree("UI/", rectangles, "*.rect.tga");
    KSL::FS::ListFilesTree("UI/", rectangles, "*.rect.ptc");
    KSL::FS::ListFilesTree("Common/UI/", rectangles, "*.rect.tga");
    KSL::FS::ListFilesTree("Common/UI/", rectangles, "*.rect.ptc");
    if (s_uiRectangleHooks.computeCenterRectangle)
        for (const std::string& path : rectangles)
            s_uiRectangleHooks.computeCenterRectangle(path.c_str());
    // Called even when no rectangle file was found, so the interface layer can rely on it as the
    // end of this step.
    if (s_uiRectangleHooks.rectanglesReady)
        s_uiRectangleHooks.rectanglesReady();
}

void TextureManager::ApplyTextureSet()
{
    RenderTrace::Step("TextureManager::ApplyTextureSet");
    KSL::ScopedLock lock(g_TextureLock);
    // Cleared before the value is read below, so the change that led here is not taken for a new
    // one.
    cv::kr_TextureSet.ClearTouched();
    // Drops what the previous set put into the atlas before the new set's index goes in.
    g_pTextureSetAtlas->Reset();
    g_pTextureSetAtlas->LoadIndex(("Textures/" + cv::kr_TextureSet.GetValue() + "/").c_str(), TextureLoadMode::Static);
    // The folders under Fallback are read only when there is a dynamic manager; the sky index at
    // the end is read in both cases.
    if (m_dtm) {
        g_pFallbackAtlas->LoadIndex("Fallback/", TextureLoadMode::Dynamic);
        KSL::RCPtr<KSL::FS::IEnum> cursor;
        if (!KSL::FS::EnumFolder(cursor, "Fallback"))
            for (; cursor && cursor->IsValid(); cursor->Next()) {
                const std::string folder = std::string(cursor->GetPath()) + "/";
                if (!KSL::FS::Exists((folder + "index.bin").c_str()))
                    continue;
                // Sky textures are read whole in the background, and not before they are asked for
                // again; the other folders go through the dynamic manager.
                const bool sky = strcasecmp(cursor->GetName(), "sky") == 0;
                g_pFallbackAtlas->LoadIndex(folder.c_str(),
                                            sky ? TextureLoadMode::AsyncDeferred : TextureLoadMode::Dynamic);
            }
    }
    g_pFallbackAtlas->LoadIndex("Textures/Fallback/Sky/", TextureLoadMode::AsyncDeferred);
}

} // namespace KR

#pragma once
// The renderer's texture manager: ids by name that are never reused and carry no reference count.
// Stands in until the texture manager is built: it loads no file, reads no list or atlas and
// manages no video memory; it keeps the id table (names lower-cased), the dynamic-management
// switch and the device it was given.
#include "KSL/core/crSync.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {
class GfxDevice;
}

namespace KR {

using TextureId = int32_t;
constexpr TextureId kNoTexture = -1;

// Guards the texture table and the services that read and stream textures.
extern KSL::CriticalSection g_TextureLock;

class TextureManager {
public:
    // Makes the global instance (replacing none: a second call keeps the first).
    static void Create(bool dynamicManagement);
    static void Destroy();

    void SetDevice(plat::GfxDevice* device);
    plat::GfxDevice* GetDevice() const { return m_device; }
    bool IsDynamicManagementOn() const { return m_dynamic; }

    // The id of a texture name, made on first use; -1 for an empty name.
    TextureId GetTextureId(const char* name);
    std::string GetTextureName(TextureId id);
    // Loads a texture at once (render thread).
    void LoadTexture(TextureId id);

    // Late initialisation: the texture lists, the texture set's atlas index, the atlas pages.
    void LoadTextureLists();
    void ApplyTextureSet();
    void LoadAtlasPages();

    // Render thread, before each drawn frame: the queued file changes and releases (none are
    // queued yet).
    void Update();
    // Render thread, once per drawn frame, under g_TextureLock: the queued whole-file reads and,
    // with dynamic management, the start of its frame; after the main view, its update.
    void ServiceReads();
    void UpdateDtm();
    void UnloadAll();
    // Requests below this priority can never be served by dynamic management.
    int GetPriorityThreshold() const;

private:
    explicit TextureManager(bool dynamicManagement) : m_dynamic(dynamicManagement) {}

    bool m_dynamic;
    plat::GfxDevice* m_device = nullptr;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, TextureId> m_ids;
};

extern TextureManager* g_pTextureManager;

} // namespace KR

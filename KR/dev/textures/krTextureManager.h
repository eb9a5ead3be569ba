#pragma once
// The texture service of the whole program: other subsystems name textures by file name, receive
// a TextureId and ask for its device texture when they draw. Ids are never reused and carry no
// reference count: releasing an id unloads its texture for every holder, and the next use loads
// it again. Device work happens on the render thread; other threads queue releases and file
// replacements. Every operation takes g_TextureLock itself.
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/core/crStrID.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxTypes.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

class AtlasManager;

// The texture slots of a material, in the order the material record holds them.
constexpr int kMaterialTextureSlots = 7;

// How the interface layer computes the centre rectangle of a "*.rect" image, and how it learns
// that all of them are ready; set by the interface layer, called without the texture lock.
struct UIRectangleHooks {
    void (*computeCenterRectangle)(const char* path) = nullptr;
    void (*rectanglesReady)() = nullptr;
};

class TextureManager {
public:
    // Makes the global instance and its companions (a second call keeps the first).
    static void Create(bool dtmOn);
    static void Destroy();
    virtual ~TextureManager();
    static void SetUIRectangleHooks(const UIRectangleHooks& hooks);
    // Called on the render thread, without the texture lock, once UnloadAll has let go of every
    // device texture: whoever keeps textures from GetTexture between frames (the interface's filled
    // batches) takes them again. Set by the interface layer; null for none.
    static void SetUnloadedHook(void (*hook)());

    void SetDevice(plat::GfxDevice* device);

    // -1 for a null or empty name and for a name ending in '/'.
    TextureId GetTextureId(TextureLoadMode mode, const char* name);
    // -1 when the name has no entry and resolves to no file.
    TextureId FindTexture(const char* name, TextureLoadMode mode);
    // The texture to draw, loading it when needed; the error texture when none can be made.
    plat::GfxTexture* GetTexture(TextureId id);
    plat::GfxTexture* GetLoadedTexture(TextureId id);
    // Loads the texture of an id now (render thread).
    void LoadTexture(TextureId id);
    TextureSize GetTextureSize(TextureId id);
    // The rectangle of GetTexture's texture to draw the id with.
    TextureRect GetAtlasRect(TextureId id);
    plat::GfxFormat GetTextureFormat(TextureId id);
    // Texts that live as long as the program; "" for -1.
    const char* GetTexturePath(TextureId id);
    const char* GetTextureName(TextureId id);

    void ReleaseTexture(TextureId id);
    void UnloadTextureByName(const char* name);
    void ReleaseTextureRef(TextureId& id);
    // Point an id at another DDS file: the first reads it to completion, the second starts the
    // read (and with `poll` has the render thread poll it every frame). Off the render thread
    // both queue the work for the next Update. Null or an error text.
    const char* SetTextureFile(TextureId id, const char* name);
    const char* ReplaceTextureFile(TextureId id, const char* name, bool poll);

    // Render thread, every frame.
    void Update();
    void ServiceReads();
    void UpdateDtm();

    bool IsDtmEnabled() const { return m_dtm.load(std::memory_order_acquire); }
    void EnableDtm(bool on);
    void RequestTexturePriority(TextureId id, float size);
    // The material's seven texture slots, its texture request scale and the size it is shown at.
    void RequestMaterialTextures(const TextureId (&slots)[kMaterialTextureSlots], float requestScale, float size);
    int GetPriorityThreshold() const;
    void SetDtmDebugTextures(bool on);
    void DrawDtmDebug(const plat::GfxRect& box, uint32_t size);
    void AddHiResObject(KGE::GameObject* object);
    void RemoveHiResObject(KGE::GameObject* object);
    void ForEachHiResObject(const std::function<void(KGE::GameObject*)>& visit);

    // Late initialisation.
    void LoadTextureLists();
    void ApplyTextureSet();
    void LoadAtlasPages();

    // The table's own operations, under the lock.
    TextureId AddEntry();
    TextureId FindTextureId(const char* name);
    int PollAsyncRead(TextureId id);
    TextureId LoadNew(const char* name);
    // Lets go of every device texture (a texture set change); each is loaded again when next asked for.
    void UnloadAll();

    // Ids the render thread polls every frame while their direct read runs.
    size_t GetPollQueueSize();

private:
    explicit TextureManager(bool dtmOn);
    bool IsValid(TextureId id) const;
    plat::GfxTexture* ErrorTexture();
    void CheckAlias(TextureId id);
    // Off the render thread: checks the entry and queues the replacement.
    const char* QueueReplacement(TextureId id, const char* name, std::vector<std::pair<TextureId, KSL::StrID>>& queue);

    // Read by the render thread each frame and switched from the script thread.
    std::atomic<bool> m_dtm;
    std::vector<std::pair<TextureId, KSL::StrID>> m_setFileQueue, m_replaceQueue;
    std::vector<TextureId> m_pollQueue;
    std::vector<TextureId> m_releaseQueue; // under g_TextureReleaseLock
};

extern TextureManager* g_pTextureManager;
extern AtlasManager* g_pTextureSetAtlas;
extern AtlasManager* g_pFallbackAtlas;

} // namespace KR

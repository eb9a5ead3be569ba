#include "KR/ui/krSynthTextures.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krBlendImages.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crThreadError.h"

#include <atomic>
#include <string>
#include <vector>

namespace KR {

namespace {
enum class SynthJobKind { Create, Destroy, Blend };
struct SynthJob {
    SynthJobKind kind;
    TextureId id;
    std::vector<int32_t> images; // blends only
    int quality = 0;
};

KSL::CriticalSection s_queueLock;
std::vector<SynthJob> s_queue;
std::atomic<int> s_counter{0};

void Queue(SynthJob job)
{
    KSL::ScopedLock lock(s_queueLock);
    s_queue.push_back(std::move(job));
}

void Blend(const SynthJob& job)
{
    if (BlendImages(job.id, job.quality, job.images))
        KSL_ERROR(KSL::g_catKR, "%s", KSL::Debug::FindThreadMessageBuffer());
}

void CreateDeviceTexture(TextureId id)
{
    CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
    plat::GfxDevice* device = g_pTextureLowLevel->GetDevice();
    plat::GfxTexture* texture = nullptr;
    if (!device || entry.width <= 0 || entry.height <= 0 ||
        plat::GfxFailed(device->CreateTexture(uint32_t(entry.width), uint32_t(entry.height), uint32_t(entry.levels), 0,
                                              entry.format, plat::GfxPool::Managed, &texture)))
        return;
    if (entry.baseTexture)
        entry.baseTexture->Release();
    entry.baseTexture = texture;
}
} // namespace

TextureId CreateSynthTexture(int32_t width, int32_t height, plat::GfxFormat format, bool mipmapped)
{
    if (!g_pTextureManager)
        return kNoTexture;
    const std::string name = ":synth_" + std::to_string(s_counter++);
    const TextureId id = g_pTextureManager->GetTextureId(TextureLoadMode::Static, name.c_str());
    {
        KSL::ScopedLock lock(g_TextureLock);
        CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
        entry.width = width;
        entry.height = height;
        entry.format = format;
        entry.levels = mipmapped ? 0 : 1;
    }
    Queue({SynthJobKind::Create, id, {}, 0});
    return id;
}

void DestroySynthTexture(TextureId id)
{
    Queue({SynthJobKind::Destroy, id, {}, 0});
}

void QueueBlendImages(TextureId target, int quality, const std::vector<int32_t>& images)
{
    Queue({SynthJobKind::Blend, target, images, quality});
}

void ProcessSynthTextureQueue()
{
    RenderTrace::Step("ProcessSynthTextureQueue");
    KSL::ScopedLock queueLock(s_queueLock);
    if (g_pTextureLowLevel) {
        for (const SynthJob& job : s_queue) {
            if (job.kind == SynthJobKind::Blend) {
                Blend(job);
                continue;
            }
            KSL::ScopedLock lock(g_TextureLock);
            if (!g_pTextureLowLevel->IsValid(job.id))
                continue;
            if (job.kind == SynthJobKind::Create)
                CreateDeviceTexture(job.id);
            else
                g_pTextureLowLevel->UnloadTexture(job.id);
        }
    }
    s_queue.clear();
}

} // namespace KR

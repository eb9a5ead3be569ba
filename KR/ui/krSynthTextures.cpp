/*
 * Splits texture work between the calling threads, which register an entry or append a job, and
 * the render thread, which runs the jobs in queue order. CreateSynthTexture returns a usable id at
 * once, while the device texture is made at the next run; blends and saves queued after it
 * therefore find it made. One lock guards the queue and is held for a whole run, and
 * g_TextureLock, taken inside it, guards the texture entries.
 */
#include "KR/ui/krSynthTextures.h"

#include "KR/dev/device/krImageWrite.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krBlendImages.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crThreadError.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgTexture.h"

#include <atomic>
#include <string>
#include <vector>

namespace KR {

namespace {
enum class SynthJobKind { Create, Destroy, Blend, Save };
struct SynthJob {
    SynthJobKind kind;
    TextureId id;
    std::vector<int32_t> images; // blends only
    int quality = 0;
    std::string path; // saves only
};

KSL::CriticalSection s_queueLock;
std::vector<SynthJob> s_queue;
// Atomic, so that threads creating textures at the same time get different names; a number is not
// used again after its texture is destroyed.
std::atomic<int> s_counter{0};

void Queue(SynthJob job)
{
    // Waits while a run is in progress, as the run holds this lock to its end.
    KSL::ScopedLock lock(s_queueLock);
    s_queue.push_back(std::move(job));
}

void Blend(const SynthJob& job)
{
    // A true result means failure, with its text in the thread's message buffer.
    if (BlendImages(job.id, job.quality, job.images))
        KSL_ERROR(KSL::g_catKR, "%s", KSL::Debug::FindThreadMessageBuffer());
}

// The texture as it stands after the work queued before; a reference is held while it is read, so
// that a loader replacing it meanwhile does not free it under the read.
const char* SaveAsDDS(TextureId id, const char* path)
{
    plat::GfxRef<plat::GfxTexture> texture;
    {
        KSL::ScopedLock lock(g_TextureLock);
        plat::GfxTexture* loaded = g_pTextureManager ? g_pTextureManager->GetLoadedTexture(id) : nullptr;
        // No device texture is not an error: null is returned and nothing is written or logged.
        if (!loaded)
            return nullptr;
        // The reference has to be added before the lock is dropped, since the entry may change
        // right after.
        loaded->AddRef();
        texture = plat::GfxRef<plat::GfxTexture>(loaded);
    }
    plat::Image image;
    std::vector<uint8_t> bytes;
    // Reading and encoding run without g_TextureLock, so they do not hold up other users of the
    // entries.
    if (plat::GfxFailed(plat::TextureToImage(*texture.get(), &image)) ||
        !plat::SaveImageToMemory(image, plat::ImageFileFormat::Dds, &bytes))
        return "The texture cannot be written as a DDS file";
    return ReplaceFile(path, bytes);
}

void Save(const SynthJob& job)
{
    if (const char* error = SaveAsDDS(job.id, job.path.c_str()))
        KSL_ERROR(KSL::g_catKR, "SaveTextureToFile(%s): %s", job.path.c_str(), error);
}

// The caller holds g_TextureLock and has checked the id. The new texture is made first, so on
// failure the entry keeps the one it had.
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
        // The entry is filled before the job is queued, because CreateDeviceTexture reads size,
        // format and levels from it. The lock ends before Queue: a run takes the queue lock first
        // and this one second, and the opposite nesting could deadlock.
        KSL::ScopedLock lock(g_TextureLock);
        CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
        entry.width = width;
        entry.height = height;
        entry.format = format;
        entry.levels = mipmapped ? 0 : 1;
    }
    Queue({SynthJobKind::Create, id, {}, 0, {}});
    return id;
}

void DestroySynthTexture(TextureId id)
{
    Queue({SynthJobKind::Destroy, id, {}, 0, {}});
}

void QueueBlendImages(TextureId target, int quality, const std::vector<int32_t>& images)
{
    Queue({SynthJobKind::Blend, target, images, quality, {}});
}

void QueueTextureSave(TextureId id, const std::string& path)
{
    Queue({SynthJobKind::Save, id, {}, 0, path});
}

void ProcessSynthTextureQueue()
{
    RenderTrace::Step("ProcessSynthTextureQueue");
    KSL::ScopedLock queueLock(s_queueLock);
    if (g_pTextureLowLevel) {
        for (const SynthJob& job : s_queue) {
            // Blends and saves are handled before g_TextureLock is taken here; SaveAsDDS takes it
            // itself for a short time.
            if (job.kind == SynthJobKind::Blend) {
                Blend(job);
                continue;
            }
            if (job.kind == SynthJobKind::Save) {
                Save(job);
                continue;
            }
            // The check and the work share one lock, so the entry cannot become invalid between
            // them.
            KSL::ScopedLock lock(g_TextureLock);
            if (!g_pTextureLowLevel->IsValid(job.id))
                continue;
            if (job.kind == SynthJobKind::Create)
                CreateDeviceTexture(job.id);
            else
                g_pTextureLowLevel->UnloadTexture(job.id);
        }
    }
    // Jobs are dropped even when there is no texture layer to run them.
    s_queue.clear();
}

} // namespace KR

/*
 * Fills shared device buffers and two name registries from pack files. InitMeshes creates and
 * locks the buffers, LoadMeshes reads into the locked memory and builds the meshes, LoadAnimations
 * registers the animations, and EndLoad unlocks; all of them work on s_pack. A missing vertex or
 * animation file is no error: the lookups then find nothing and the caller can turn elsewhere. The
 * images are used where they were read, so their blocks have to outlive the objects built from
 * them.
 */
#include "KR/dev/models/krGrannyBinaryPack.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyAnim.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crTiming.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsInterfaces.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR::GrannyBinaryPack {

namespace {

const char* const kVertexFile = "meshes.vb.bin";
const char* const kIndexFile = "meshes.ib.bin";
const char* const kExtraVertexFile = "meshes.ivb.bin";
const char* const kMeshFile = "meshes.gr2.bin";
const char* const kAnimationFile = "animations.bin";

// One pack buffer with its whole contents locked between InitMeshes and EndLoad.
struct PackBuffer {
    plat::GfxBuffer* buffer = nullptr;
    uint32_t size = 0;
    uint8_t* data = nullptr;

    // Does nothing once the data pointer is null, so a Release after EndLoad does not unlock
    // twice. The pointer is dropped even if unlocking fails.
    void Unlock(const char* failure)
    {
        if (buffer && data && plat::GfxFailed(buffer->Unlock()))
            LogError(0, "%s", failure);
        data = nullptr;
    }
    void Free()
    {
        // Covers a buffer that is still locked, as when InitMeshes fails halfway or Release comes
        // before EndLoad.
        Unlock("VertexBuffer unlock failed");
        if (buffer)
            buffer->Release();
        buffer = nullptr;
        size = 0;
    }
};

struct Pack {
    PackBuffer vertices, indices, extraVertices;
    std::vector<std::vector<uint8_t>> images;
    std::unordered_map<KSL::StrID, KSL::RCPtr<IMesh>, KSL::StrIDHash> meshes;
    std::unordered_map<KSL::StrID, KSL::RCPtr<IRenderAnim>, KSL::StrIDHash> anims;
} s_pack;

// Atomic because the steps run on different threads. Each flag is set at the start of its step, so
// it tells that the step was reached, not that it succeeded.
std::atomic<bool> s_initialised{false}, s_meshesLoaded{false}, s_animationsLoaded{false}, s_ended{false};

uint32_t FileSize(const char* path)
{
    return KSL::FS::Exists(path) ? KSL::FS::GetFileSize(path) : 0;
}

// Creates a managed buffer of the file's size and locks it whole; an empty file leaves none.
const char* CreateLocked(PackBuffer& out, const char* path, bool index, const char* createFailure,
                         const char* lockFailure)
{
    const uint32_t fileSize = FileSize(path);
    // Indices are 16 bits wide, so an odd last byte is dropped: a file of 7 bytes gives a buffer
    // of 6.
    const uint32_t size = index ? fileSize / 2 * 2 : fileSize;
    if (!size)
        return nullptr;
    plat::GfxDevice* device = s_pDevice;
    // Starts as a failure, so a missing device takes the same error path as a failed creation.
    plat::GfxResult r = plat::GfxResult::InvalidCall;
    if (device)
        r = index ? device->CreateIndexBuffer(size, 0, plat::GfxFormat::Index16, plat::GfxPool::Managed, &out.buffer)
                  : device->CreateVertexBuffer(size, 0, plat::GfxPool::Managed, &out.buffer);
    if (plat::GfxFailed(r) || !out.buffer) {
        out.buffer = nullptr;
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s %s buffer (%u Kb)", __FILE__, __LINE__, "MANAGED", "",
                 index ? "index" : "vertex", size / 1024);
        g_bResourceFailure = true;
        return createFailure;
    }
    out.size = size;
    void* data = nullptr;
    // After a failed lock the buffer stays in the output for InitMeshes to free.
    if (plat::GfxFailed(out.buffer->Lock(0, 0, &data, 0)) || !data) {
        LogError(0, index ? "IndexBuffer lock failed" : "VertexBuffer lock failed");
        return lockFailure;
    }
    out.data = static_cast<uint8_t*>(data);
    return nullptr;
}

// Reads the file into `into`, at most `capacity` bytes; the error text or null.
const char* ReadInto(const char* path, uint8_t* into, uint32_t capacity)
{
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error = KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    if (!file)
        return "cannot open file";
    // The cap keeps the read inside the locked buffer, for instance when an index file of 7 bytes
    // meets a buffer of 6. Nothing to read counts as success.
    const uint32_t size = std::min(file->GetSize(), capacity);
    return size ? file->Read(0, into, size) : nullptr;
}

// The whole file in a new block kept with the pack; null when it cannot be read.
const std::vector<uint8_t>* ReadImages(const char* path, const char** error)
{
    KSL::RCPtr<KSL::IBlock> file;
    *error = KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kShareRead);
    if (*error || !file)
        return nullptr;
    std::vector<uint8_t> bytes(file->GetSize());
    if (!bytes.empty() && (*error = file->Read(0, bytes.data(), uint32_t(bytes.size()))))
        return nullptr;
    // The pointer is good until the next call, which may move the outer vector's elements. The
    // bytes themselves stay put when that happens, so pointers into an image remain valid.
    return &s_pack.images.emplace_back(std::move(bytes));
}

// Calls `record` with each image of the length-prefixed sequence; a length running past the end
// stops the walk with a message.
template <class Record>
void ForEachRecord(const std::vector<uint8_t>& bytes, const char* path, Record&& record)
{
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t length = 0;
        // The first test makes sure the length itself fits; comparing with what is left, rather
        // than adding to the position, keeps a huge length from wrapping. In a block of 20 bytes a
        // first record of length 10 moves the position to 14, where 6 bytes remain: a length and
        // at most 2 bytes of image.
        if (bytes.size() - at < 4 || (std::memcpy(&length, &bytes[at], 4), bytes.size() - at - 4 < length)) {
            KSL_PRINTF(KSL::g_catDebug, "GrannyBinaryPack: '%s' is cut inside a record at byte %zu!", path, at);
            return;
        }
        record(&bytes[at + 4], length);
        at += 4 + size_t(length);
    }
}

KSL::StrID LowerName(const char* name)
{
    std::string lower = name;
    // The unsigned char parameter matters: tolower does not accept the negative values that bytes
    // above 127 can have as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return KSL::StrID(lower.c_str());
}

void FreeBuffers()
{
    s_pack.vertices.Free();
    s_pack.indices.Free();
    s_pack.extraVertices.Free();
}

} // namespace

const char* InitMeshes()
{
    RenderTrace::Step("GrannyBinaryPack::InitMeshes");
    s_initialised = true;
    // Without a vertex file no buffer is made, and LoadMeshes later stops at the null data
    // pointer.
    if (!FileSize(kVertexFile))
        return nullptr;
    const char* error =
        CreateLocked(s_pack.vertices, kVertexFile, false, "GrannyBinaryPack::InitMeshes: fail to create vertex buffer",
                     "GrannyBinaryPack::InitMeshes: fail to lock vertex buffer");
    if (!error)
        error =
            CreateLocked(s_pack.indices, kIndexFile, true, "GrannyBinaryPack::InitMeshes: fail to create index buffer",
                         "GrannyBinaryPack::InitMeshes: fail to lock index buffer");
    if (!error)
        error = CreateLocked(s_pack.extraVertices, kExtraVertexFile, false,
                             "GrannyBinaryPack::InitMeshes: fail to create vertex 'index' buffer",
                             "GrannyBinaryPack::InitMeshes: fail to lock vertex 'index' buffer");
    // All or nothing: one failure also frees the buffers made before it. An empty index or extra
    // vertex file is not a failure and just leaves its buffer null.
    if (error)
        FreeBuffers();
    return error;
}

const char* LoadMeshes()
{
    KSL::ScopeTimer timer("GrannyBinaryPack :: LoadMeshes");
    s_meshesLoaded = true;
    if (!s_pack.vertices.data)
        return nullptr;
    for (PackBuffer* b : {&s_pack.vertices, &s_pack.indices, &s_pack.extraVertices}) {
        const char* path = b == &s_pack.vertices ? kVertexFile : b == &s_pack.indices ? kIndexFile : kExtraVertexFile;
        if (b->data)
            if (const char* error = ReadInto(path, b->data, b->size))
                return error;
    }
    const char* error = nullptr;
    const std::vector<uint8_t>* images = ReadImages(kMeshFile, &error);
    if (!images)
        return error;
    // Only the image and its size are set for each record; whatever else LoadInPlace changes in
    // the cursor carries over to the next mesh. The index pointer leads into locked memory, so it
    // must not be used after EndLoad.
    GrannyMesh::PackCursor cursor;
    cursor.vertexBuffer = s_pack.vertices.buffer;
    cursor.vertexBytes = s_pack.vertices.size;
    cursor.indexBuffer = s_pack.indices.buffer;
    cursor.indexBytes = s_pack.indices.size;
    cursor.indices = reinterpret_cast<const uint16_t*>(s_pack.indices.data);
    ForEachRecord(*images, kMeshFile, [&](const uint8_t* image, uint32_t length) {
        cursor.image = image;
        cursor.imageSize = length;
        KSL::RCPtr<GrannyMesh> mesh(new GrannyMesh());
        // A mesh that fails is skipped and the walk goes on with the next record.
        if (!mesh->LoadInPlace(cursor)) {
            KSL_PRINTF(KSL::g_catDebug, "GrannyBinaryPack :: LoadMeshes: mesh inplace load failed!");
            return;
        }
        // If two meshes share a source name, the first stays registered and the later one is
        // dropped without a message.
        s_pack.meshes.try_emplace(KSL::StrID(mesh->GetSourceName().c_str()), KSL::RCPtr<IMesh>(mesh.Get()));
    });
    return nullptr;
}

const char* LoadAnimations()
{
    KSL::ScopeTimer timer("GrannyBinaryPack :: LoadAnimations");
    s_animationsLoaded = true;
    if (!KSL::FS::Exists(kAnimationFile))
        return nullptr;
    const char* error = nullptr;
    const std::vector<uint8_t>* images = ReadImages(kAnimationFile, &error);
    if (!images)
        return error;
    ForEachRecord(*images, kAnimationFile, [](const uint8_t* image, uint32_t length) {
        KSL::RCPtr<GrannyAnim> anim(new GrannyAnim());
        if (!anim->LoadInPlace(image, length))
            return;
        const std::string& names = anim->GetSourceName();
        size_t start = 0;
        // A source name may list several names split by commas, each registered for the same
        // animation. For "walk,run" the parts are 0 to 4 and 5 to 8; start then becomes 9, past
        // the size of 8, and the loop ends. Empty parts are skipped, and a name already taken
        // keeps its first animation.
        while (start <= names.size()) {
            const size_t end = std::min(names.find(',', start), names.size());
            const std::string name = names.substr(start, end - start);
            if (!name.empty() &&
                !s_pack.anims.try_emplace(KSL::StrID(name.c_str()), KSL::RCPtr<IRenderAnim>(anim.Get())).second)
                KSL_PRINTF(KSL::g_catDebug, "packed animation '%s' already loaded!", name.c_str());
            start = end + 1;
        }
    });
    return nullptr;
}

void EndLoad()
{
    RenderTrace::Step("GrannyBinaryPack::EndLoad");
    s_ended = true;
    s_pack.vertices.Unlock("VertexBuffer unlock failed");
    s_pack.indices.Unlock("IndexBuffer unlock failed");
    s_pack.extraVertices.Unlock("VertexBuffer unlock failed");
    // Comes after the meshes are registered, because applying the properties fetches meshes by
    // name and that search begins in this pack.
    if (!s_pack.meshes.empty())
        ApplyGrannyMeshProperties();
}

bool FindMesh(const char* name, KSL::RCPtr<IMesh>& out)
{
    // The empty test spares building a lower-case name for each lookup when no mesh pack is
    // loaded.
    if (!name || s_pack.meshes.empty())
        return false;
    auto found = s_pack.meshes.find(LowerName(name));
    if (found == s_pack.meshes.end())
        return false;
    out = found->second;
    return true;
}

bool FindAnim(const char* name, KSL::RCPtr<IRenderAnim>& out)
{
    if (!name || s_pack.anims.empty())
        return false;
    auto found = s_pack.anims.find(LowerName(name));
    if (found == s_pack.anims.end())
        return false;
    out = found->second;
    return true;
}

Progress GetProgress()
{
    return {s_initialised, s_meshesLoaded, s_animationsLoaded, s_ended};
}

void Release()
{
    // The registries go before the buffers and images that their objects were built on. A packed
    // animation lies in its image, so references handed out by FindAnim should be gone before this
    // call.
    s_pack.meshes.clear();
    s_pack.anims.clear();
    FreeBuffers();
    s_pack.images.clear();
    s_initialised = s_meshesLoaded = s_animationsLoaded = s_ended = false;
}

} // namespace KR::GrannyBinaryPack

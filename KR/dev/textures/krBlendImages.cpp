/*
 * Keeps images by handle and paints them in order into a DXT5 texture. Loading takes a decoded
 * image or, failing that, a run-length file that stays compressed in memory. Blending runs over
 * the target one block row at a time: the first image sets the row, the others are layered on it,
 * and the finished row is written to the locked level. Each block is held both as pixels and
 * compressed, with a flag telling whether the compressed form can be written as it is. The image
 * lock is held for the whole blend, so images cannot be deleted under it.
 */
#include "KR/dev/textures/krBlendImages.h"

#include "KR/dev/textures/krRDX5.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSync.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgTexture.h"

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace KR {

namespace {

constexpr size_t kBlockBytes = 16;      // a DXT5 block
constexpr size_t kBlockPixelBytes = 64; // its 16 RGBA pixels
// Larger run-length images are refused: their rows would be allocated before any data is checked.
constexpr uint32_t kMaxRleEdge = 16384;

// A set reader marks a run-length image. It reads from raw, so the two have to stay together;
// moving the struct is fine because a moved vector keeps its buffer.
struct BlendImage {
    uint32_t width = 0, height = 0;
    uint32_t blocksWide = 0, blocksHigh = 0;
    std::vector<uint8_t> pixels; // RGBA rows, top to bottom; empty for a run-length image
    std::vector<uint8_t> raw;    // the whole run-length file
    std::unique_ptr<RDX5::Reader> reader;
};

// Guards the map and the handle counter.
KSL::CriticalSection s_imagesLock;
std::map<int32_t, BlendImage> s_images;
int32_t s_nextHandle = 0;

enum class AlphaClass { Transparent, Opaque, Mixed };

std::string WithExtension(const char* name, const char* extension)
{
    // The dot is kept, so extensions are passed without one: "emblem.png" with "tga" gives
    // "emblem.tga".
    std::string path(name);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path.resize(dot + 1);
    return path + extension;
}

bool LoadDecodedBlendImage(const std::string& path, BlendImage& image)
{
    std::vector<uint8_t> bytes;
    if (!KSL::FS::Exists(path.c_str()) || ReadWholeTextureFile(path.c_str(), bytes))
        return false;
    plat::Image decoded;
    // Files are told apart by their contents: a DDS under this name keeps its own format, whose
    // pixels are not the four bytes each read below.
    if (!plat::LoadImageFromMemory(bytes.data(), bytes.size(), &decoded) ||
        decoded.Format() != plat::GfxFormat::A8R8G8B8 || decoded.Width() % 4 != 0 || decoded.Height() % 4 != 0 ||
        decoded.Width() == 0 || decoded.Height() == 0)
        return false;
    image.width = decoded.Width();
    image.height = decoded.Height();
    image.pixels.resize(size_t(image.width) * image.height * 4);
    // The decoder gives blue, green, red, alpha; blocks are compressed from red, green, blue, alpha.
    const uint8_t* from = decoded.Bits(0, 0);
    // Walks both buffers with one index, which relies on the decoder's rows following each other
    // without padding.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i + 0] = from[i + 2];
        image.pixels[i + 1] = from[i + 1];
        image.pixels[i + 2] = from[i + 0];
        image.pixels[i + 3] = from[i + 3];
    }
    return true;
}

bool LoadRleDxt5Image(const std::string& path, BlendImage& image)
{
    if (!KSL::FS::Exists(path.c_str()) || ReadWholeTextureFile(path.c_str(), image.raw))
        return false;
    image.reader = RDX5::CreateReader(image.raw.data(), image.raw.size());
    if (!image.reader)
        return false;
    // The limit of 16384 texels per edge allows up to 4096 blocks each way.
    image.width = image.reader->blocksWide * 4;
    image.height = image.reader->blocksHigh * 4;
    return image.width > 0 && image.height > 0 && image.width <= kMaxRleEdge && image.height <= kMaxRleEdge;
}

AlphaClass ClassifyBlendBlock(const uint8_t (&pixels)[kBlockPixelBytes])
{
    // Looks at the 16 alpha bytes only, at offsets 3, 7 and so on up to 63. A single alpha of 254
    // among 255s already makes the block mixed.
    bool transparent = true, opaque = true;
    for (size_t i = 3; i < kBlockPixelBytes; i += 4) {
        transparent &= pixels[i] == 0;
        opaque &= pixels[i] == 255;
    }
    return transparent ? AlphaClass::Transparent : opaque ? AlphaClass::Opaque : AlphaClass::Mixed;
}

// The image's block at (bx, by) of the target's grid; false when the image does not reach it.
bool CopyBlendBlock(const BlendImage& image, uint32_t bx, uint32_t by, uint8_t (&pixels)[kBlockPixelBytes])
{
    if (bx >= image.blocksWide || by >= image.blocksHigh)
        return false;
    // In an image 64 pixels wide the stride is 256 bytes, so block (2, 1) starts at 4 * 256 + 2 *
    // 16 = 1056, and its four rows lie 256 bytes apart.
    const size_t stride = size_t(image.width) * 4;
    for (uint32_t row = 0; row < 4; ++row)
        std::memcpy(pixels + row * 16, image.pixels.data() + (size_t(by) * 4 + row) * stride + size_t(bx) * 16, 16);
    return true;
}

struct CompressedBlock {
    uint8_t bytes[kBlockBytes];
};
struct PixelBlock {
    uint8_t bytes[kBlockPixelBytes];
};

// One block row of the target being painted.
struct BlendRow {
    explicit BlendRow(uint32_t blocks) : compressed(blocks), accumulator(blocks), current(blocks, false) {}
    std::vector<CompressedBlock> compressed;
    std::vector<PixelBlock> accumulator;
    std::vector<bool> current; // the compressed block matches the accumulator
};

// Holds one block row and is reused for the next. For every row the calls must be SetFirst, then
// Layer for each further image, then Write, with rows taken in rising order from 0, because
// run-length images can only be decoded forwards.
class Painter {
public:
    Painter(uint32_t blocksAcross, int flags) : m_row(blocksAcross), m_flags(flags) {}

    // Starts the row afresh, so nothing of the previous row survives. The first image is taken as
    // it is, without blending, and blocks it does not cover stay transparent.
    void SetFirst(BlendImage& image, uint32_t by)
    {
        if (image.reader) {
            DecodeRow(image, by);
            for (uint32_t bx = 0; bx < Across(); ++bx) {
                Clear(bx);
                // The bounds are tested before the mask, which has only as many entries as the
                // image has blocks across. A nonzero mask means the image has no block there.
                if (bx < image.blocksWide && by < image.blocksHigh && !m_mask[bx])
                    TakeLiteral(bx, m_blocks.data() + size_t(bx) * kBlockBytes);
            }
            return;
        }
        for (uint32_t bx = 0; bx < Across(); ++bx) {
            Clear(bx);
            uint8_t(&pixels)[kBlockPixelBytes] = m_row.accumulator[bx].bytes;
            // A fully transparent block is not compressed: the zero block from Clear is written
            // for it, while its pixels stay in the accumulator for later layers to blend over.
            if (CopyBlendBlock(image, bx, by, pixels) && ClassifyBlendBlock(pixels) != AlphaClass::Transparent)
                squish::Compress(pixels, m_row.compressed[bx].bytes, m_flags);
        }
    }

    void Layer(BlendImage& image, uint32_t by)
    {
        if (image.reader)
            DecodeRow(image, by);
        for (uint32_t bx = 0; bx < Across(); ++bx) {
            uint8_t pixels[kBlockPixelBytes];
            const uint8_t* literal = nullptr;
            if (image.reader) {
                if (bx >= image.blocksWide || by >= image.blocksHigh || m_mask[bx])
                    continue;
                literal = m_blocks.data() + size_t(bx) * kBlockBytes;
                // The block is unpacked even if it ends up copied compressed, since its alpha
                // decides which case applies and later layers may need the pixels.
                squish::Decompress(pixels, literal, squish::kDxt5);
            } else if (!CopyBlendBlock(image, bx, by, pixels)) {
                continue;
            }
            switch (ClassifyBlendBlock(pixels)) {
            case AlphaClass::Transparent: break;
            // An opaque block hides everything below, so it replaces both forms. This also spares
            // a block that an earlier layer had left mixed from being compressed in Write.
            case AlphaClass::Opaque:
                std::memcpy(m_row.accumulator[bx].bytes, pixels, kBlockPixelBytes);
                if (literal)
                    std::memcpy(m_row.compressed[bx].bytes, literal, kBlockBytes);
                else
                    squish::Compress(pixels, m_row.compressed[bx].bytes, m_flags);
                m_row.current[bx] = true;
                break;
            case AlphaClass::Mixed:
                BlendBlockOver(pixels, m_row.accumulator[bx].bytes);
                // Compression waits until Write, so several mixed layers on one block cost a
                // single compression and lose no quality in between.
                m_row.current[bx] = false;
                break;
            }
        }
    }

    void Write(uint8_t* destination)
    {
        for (uint32_t bx = 0; bx < Across(); ++bx) {
            // The flag is left unset after compressing, as SetFirst resets it for the next row.
            if (!m_row.current[bx])
                squish::Compress(m_row.accumulator[bx].bytes, m_row.compressed[bx].bytes, m_flags);
            std::memcpy(destination + size_t(bx) * kBlockBytes, m_row.compressed[bx].bytes, kBlockBytes);
        }
    }

private:
    uint32_t Across() const { return uint32_t(m_row.current.size()); }

    void Clear(uint32_t bx)
    {
        // A DXT5 block of zeros decodes to transparent black, the same as zeroed pixels, so the
        // cleared block counts as current.
        m_row.compressed[bx] = {};
        m_row.accumulator[bx] = {};
        m_row.current[bx] = true;
    }

    void TakeLiteral(uint32_t bx, const uint8_t* literal)
    {
        // Leaves the current flag alone and so has to follow Clear, which sets it.
        std::memcpy(m_row.compressed[bx].bytes, literal, kBlockBytes);
        squish::Decompress(m_row.accumulator[bx].bytes, literal, squish::kDxt5);
    }

    // The image's next block row, decoded at its own width; rows past its end stay empty.
    void DecodeRow(BlendImage& image, uint32_t by)
    {
        // Buffers take the image's width, not the target's. An image wider than the target must
        // still have its whole row decoded, or the next row would start in the middle of this one.
        m_blocks.assign(size_t(image.blocksWide) * kBlockBytes, 0);
        m_mask.assign(image.blocksWide, 1);
        if (by < image.blocksHigh)
            RDX5::DecodeBlocks(*image.reader, m_blocks.data(), m_mask.data());
    }

    BlendRow m_row;
    int m_flags;
    std::vector<uint8_t> m_blocks, m_mask;
};

int CompressionFlags(int quality)
{
    // The limits are exclusive: 81 gives the iterative fit, 80 and 51 the cluster fit, 50 the
    // range fit.
    const int fit = quality > 80   ? squish::kColourIterativeClusterFit
                    : quality > 50 ? squish::kColourClusterFit
                                   : squish::kColourRangeFit;
    return fit | squish::kWeightColourByAlpha | squish::kDxt5;
}

// The target's own device texture: not the error texture or an atlas page shown in its place.
plat::GfxTexture* BlendTarget(TextureId id)
{
    if (!g_pTextureManager || !g_pTextureLowLevel)
        return nullptr;
    {
        // The texture lock covers the id check only and is released before the load.
        KSL::ScopedLock lock(g_TextureLock);
        if (!g_pTextureLowLevel->IsValid(id))
            return nullptr;
    }
    g_pTextureManager->LoadTexture(id);
    plat::GfxTexture* texture = g_pTextureManager->GetLoadedTexture(id);
    // Below 4 texels an edge has no whole block to paint.
    if (!texture || texture->IsCube() || texture->Format() != plat::GfxFormat::DXT5 || texture->Width() < 4 ||
        texture->Height() < 4)
        return nullptr;
    return texture;
}

} // namespace

void BlendBlockOver(const uint8_t (&source)[64], uint8_t (&accumulator)[64])
{
    for (size_t i = 0; i < kBlockPixelBytes; i += 4) {
        // A source value of 200 with alpha 128 over 100 gives (200 * 128 + 100 * 127) / 255 = 150,
        // rounded down. Alpha 255 yields exactly the source and alpha 0 leaves the colour
        // unchanged.
        const int alpha = source[i + 3];
        for (size_t c = 0; c < 3; ++c)
            accumulator[i + c] = uint8_t((source[i + c] * alpha + accumulator[i + c] * (255 - alpha)) / 255);
        accumulator[i + 3] = std::max(accumulator[i + 3], source[i + 3]);
    }
}

int32_t LoadBlendImage(const char* name)
{
    if (!name)
        return -1;
    BlendImage image;
    if (!LoadDecodedBlendImage(WithExtension(name, "tga"), image)) {
        image = BlendImage{};
        if (!LoadRleDxt5Image(WithExtension(name, "rledxt5"), image)) {
            KSL_ERROR(KSL::g_catKR, "blend image %s not loaded: no readable .tga or .rledxt5 file of that name\n", name);
            return -1;
        }
    }
    // Both loaders deliver edges that are multiples of 4, so nothing is cut off here.
    image.blocksWide = image.width / 4;
    image.blocksHigh = image.height / 4;
    // Taken only after the files are read, so loading does not hold up a blend in progress.
    KSL::ScopedLock lock(s_imagesLock);
    // Handles count upwards and are not given out again after a delete or a release, so a stale
    // one finds nothing.
    const int32_t handle = s_nextHandle++;
    s_images.emplace(handle, std::move(image));
    return handle;
}

BlendImageSize GetBlendImageSize(int32_t handle)
{
    KSL::ScopedLock lock(s_imagesLock);
    const auto found = s_images.find(handle);
    if (found == s_images.end())
        return {};
    return {int32_t(found->second.width), int32_t(found->second.height)};
}

void DeleteBlendImage(int32_t handle)
{
    KSL::ScopedLock lock(s_imagesLock);
    s_images.erase(handle);
}

void ReleaseBlendImages()
{
    KSL::ScopedLock lock(s_imagesLock);
    s_images.clear();
}

const char* BlendImages(TextureId target, int quality, const std::vector<int32_t>& handles)
{
    // BlendTarget takes g_TextureLock while this lock is held. Code needing both must take them in
    // the same order, or two threads could wait for each other.
    KSL::ScopedLock lock(s_imagesLock);
    plat::GfxTexture* texture = BlendTarget(target);
    if (!texture)
        return KSL::Debug::SetThreadError(kBlendImageError, "Invalid blend target handle");
    if (handles.empty())
        return KSL::Debug::SetThreadError(kBlendImageError, "No images to blend");
    // These pointers into the map stay valid because the lock is kept until the function returns.
    std::vector<BlendImage*> images;
    for (int32_t handle : handles) {
        const auto found = s_images.find(handle);
        if (found == s_images.end())
            return KSL::Debug::SetThreadError(kBlendImageError, "Invalid blend image handle");
        images.push_back(&found->second);
    }

    const uint32_t blocksAcross = texture->Width() / 4, rows = texture->Height() / 4;
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0)))
        return KSL::Debug::SetThreadError(kBlendImageError, "Invalid blend target handle");
    // An earlier blend leaves the run-length readers at the end of what it decoded, so each is set
    // back to its first row.
    for (BlendImage* image : images)
        if (image->reader)
            image->reader->position = image->reader->data;

    Painter painter(blocksAcross, CompressionFlags(quality));
    auto* destination = static_cast<uint8_t*>(locked.bits);
    // The pitch of a DXT5 level spans one row of blocks, so one step moves down four texel rows.
    for (uint32_t by = 0; by < rows; ++by, destination += locked.pitch) {
        painter.SetFirst(*images.front(), by);
        for (size_t i = 1; i < images.size(); ++i)
            painter.Layer(*images[i], by);
        painter.Write(destination);
    }
    // Unlocked first, because the other levels are then filtered from level 0.
    texture->UnlockRect(0);
    if (texture->GetLevelCount() > 1)
        plat::FilterTexture(*texture, 0);
    return nullptr;
}

} // namespace KR

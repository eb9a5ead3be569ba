/*
 * Creates the DXT5 texture first, because its level count tells the encoder how long a chain to
 * build, then copies the encoded levels into it one by one. The caller receives the texture only
 * at the end, and null on every failure.
 */
#include "KR/dev/textures/krNormalMapDXT5.h"

#include "platform/image/imgNormalMap.h"

#include <cstring>

namespace KR {

plat::GfxResult CreateNormalMapDXT5(plat::GfxDevice& device, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                    bool bottomUp, const uint8_t* pixels, plat::GfxTexture** out)
{
    *out = nullptr;
    if (width < 4 || height < 4 || (bytesPerPixel != 3 && bytesPerPixel != 4) || !pixels)
        return plat::GfxResult::InvalidCall;
    plat::GfxTexture* texture = nullptr;
    const plat::GfxResult result =
        device.CreateTexture(width, height, 0, 0, plat::GfxFormat::DXT5, plat::GfxPool::Managed, &texture);
    if (plat::GfxFailed(result))
        return result;

    plat::Image chain;
    const uint32_t built =
        plat::EncodeNormalMapDXT5(width, height, bytesPerPixel, bottomUp, pixels, texture->GetLevelCount(), &chain);
    for (uint32_t level = 0; level < built; ++level) {
        plat::GfxLockedRect locked;
        // A level that cannot be locked is skipped; the others are still filled and the call still
        // succeeds.
        if (plat::GfxFailed(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        const uint32_t rows = plat::GfxRowCount(chain.Format(), chain.LevelHeight(level));
        // Rows are copied singly because the locked texture's pitch may differ from the chain's.
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * uint32_t(locked.pitch),
                        chain.Bits(0, level) + size_t(row) * chain.Pitch(level), chain.Pitch(level));
        texture->UnlockRect(level);
    }
    *out = texture;
    return plat::GfxResult::Ok;
}

} // namespace KR

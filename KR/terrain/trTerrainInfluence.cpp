/*
 * Turns a float grid handed over by one thread into bytes in the corner of a square texture on
 * another. RequestUpdate copies its arguments into a single slot guarded by s_requestLock; Process
 * empties the slot, has ToBytes scale the values and writes them to the texture. GetTexture and
 * GetOverlay read what Process left without a lock, so they belong on its thread. A request that
 * ToBytes refuses changes neither texture nor overlay.
 */
#include "KR/terrain/trTerrainInfluence.h"

#include "KGE/map/grids/geFloatGrid.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trTerrainVars.h"
#include "KSL/core/crDebug.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace KR::TerrainInfluence {

namespace {

std::mutex s_requestLock;
std::optional<Request> s_pending;

// Device thread only.
plat::GfxTexture* s_texture = nullptr;
int32_t s_textureSide = 0;
int32_t s_cellsWritten = 0;
// The bytes last uploaded: compared whole, so that a change anywhere uploads.
std::vector<uint8_t> s_uploaded;
TextureId s_overlay = kNoTexture;
uint8_t s_overlayFlag = 0;

} // namespace

void RequestUpdate(const char* name, const KGE::FloatGrid& grid, int32_t low, int32_t high, uint8_t flag)
{
    Request request;
    request.name = name ? name : "";
    if (request.name.size() > kMaxNameLength) {
        KSL_PRINTF(KSL::g_catDebug, "Influence texture name cut to %zu characters: %s", kMaxNameLength,
                   request.name.c_str());
        request.name.resize(kMaxNameLength);
    }
    // A grid without data becomes a request of side 0, which later leaves no part of the texture
    // in use.
    request.side = grid.HasData() ? grid.side : 0;
    if (grid.HasData())
        request.values.assign(grid.data, grid.data + size_t(grid.side) * size_t(grid.side));
    request.low = low;
    request.high = high;
    request.flag = flag;
    std::lock_guard<std::mutex> lock(s_requestLock);
    s_pending = std::move(request);
}

bool TakeRequest(Request& out)
{
    std::lock_guard<std::mutex> lock(s_requestLock);
    if (!s_pending)
        return false;
    out = std::move(*s_pending);
    // Moving out leaves the optional engaged, so without the reset the emptied request would be
    // taken again.
    s_pending.reset();
    return true;
}

uint8_t ToByte(float value, int32_t low, int32_t high)
{
    // With low 0 and high 2048, a value of 0.5 gives f = 0.25, and 63.75 rounds to 64. A NaN fails
    // both tests below and becomes 0.
    const float f = (value - float(low) / 1024.0f) * 1024.0f / float(high - low);
    if (f >= 1.0f)
        return 255;
    if (f > 0.0f)
        return uint8_t(f * 255.0f + 0.5f);
    return 0;
}

bool ToBytes(const Request& request, int32_t textureSide, std::vector<uint8_t>& out)
{
    if (request.low == request.high || request.side > textureSide)
        return false;
    out.resize(request.values.size());
    for (size_t k = 0; k < request.values.size(); ++k)
        out[k] = ToByte(request.values[k], request.low, request.high);
    return true;
}

void Process()
{
    Request request;
    const bool requested = TakeRequest(request);
    const int32_t side = cv::kr_TerrainInfluenceTextureSize;
    if (side <= 0) {
        // Turned off: nothing is drawn from an earlier grid, and what is asked meanwhile is dropped.
        Release();
        s_overlay = kNoTexture;
        s_overlayFlag = 0;
        return;
    }
    std::vector<uint8_t> bytes;
    if (!requested || !ToBytes(request, side, bytes))
        return;
    // A changed size takes effect here, with the next accepted request.
    if (!s_texture || s_textureSide != side) {
        if (s_texture)
            s_texture->Release();
        s_texture = nullptr;
        // A new texture holds none of the old bytes; without this, a grid equal to the last one
        // would not be uploaded.
        s_uploaded.clear();
        if (!s_pDevice ||
            plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(side), uint32_t(side), 1, 0, plat::GfxFormat::L8,
                                                     plat::GfxPool::Managed, &s_texture)))
            return;
        s_textureSide = side;
    }
    s_cellsWritten = request.side;
    // Equal vectors have equal lengths, so equal bytes also mean the same side.
    if (bytes != s_uploaded && request.side > 0) {
        const plat::GfxRect corner{0, 0, request.side, request.side};
        plat::GfxLockedRect locked;
        if (!plat::GfxFailed(s_texture->LockRect(0, &locked, &corner, 0))) {
            // Rows are copied singly because the locked pitch can differ from the grid's side.
            for (int32_t row = 0; row < request.side; ++row)
                std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                            bytes.data() + size_t(row) * size_t(request.side), size_t(request.side));
            s_texture->UnlockRect(0);
            // Recorded only after a successful lock, so that the same bytes are tried again after
            // a failure.
            s_uploaded = std::move(bytes);
        }
    }
    s_overlay = g_pTextureManager && !request.name.empty()
                    ? g_pTextureManager->GetTextureId(TextureLoadMode::Static, request.name.c_str())
                    : kNoTexture;
    s_overlayFlag = request.flag;
}

plat::GfxTexture* GetTexture(float& scale)
{
    // 64 cells in a side of 256 give 0.25; texels beyond that corner may still hold an earlier,
    // larger grid.
    scale = s_textureSide > 0 ? float(s_cellsWritten) / float(s_textureSide) : 0.0f;
    return s_texture;
}

plat::GfxTexture* GetOverlay(uint8_t& flag)
{
    flag = s_overlayFlag;
    return s_overlay != kNoTexture && g_pTextureManager ? g_pTextureManager->GetTexture(s_overlay) : nullptr;
}

void Release()
{
    if (s_texture)
        s_texture->Release();
    s_texture = nullptr;
    s_textureSide = s_cellsWritten = 0;
    s_uploaded.clear();
}

} // namespace KR::TerrainInfluence

#pragma once
// The influence texture: an L8 square that scripts fill from a float grid, drawn over the terrain and
// on the minimap. A request crosses from the script thread to the device thread whole, under a lock,
// and a newer one replaces a pending one; the texture changes only when its bytes do.
#include <cstdint>
#include <string>
#include <vector>

namespace KGE {
class FloatGrid;
}
namespace plat {
class GfxTexture;
}

namespace KR::TerrainInfluence {

// Texture names longer than this are cut to it.
constexpr size_t kMaxNameLength = 63;

struct Request {
    std::string name;
    int32_t side = 0;
    std::vector<float> values; // copied from the grid, row after row
    int32_t low = 0, high = 0; // units of 1/1024
    uint8_t flag = 0;
};

// Script thread: stores a copy of the request.
void RequestUpdate(const char* name, const KGE::FloatGrid& grid, int32_t low, int32_t high, uint8_t flag);
// Takes the pending request; false when there is none.
bool TakeRequest(Request& out);

// A value as a byte of the texture: its place between low and high (units of 1/1024), 0 to 255.
uint8_t ToByte(float value, int32_t low, int32_t high);
// The bytes of a request's grid; false for a request that is dropped (low equal to high, or a grid
// larger than the texture's side).
bool ToBytes(const Request& request, int32_t textureSide, std::vector<uint8_t>& out);

// Device thread, once per rendered frame: uploads the pending request.
void Process();
// The texture and the fraction of its side in use; null when there is none.
plat::GfxTexture* GetTexture(float& scale);
// The texture the last request named and its flag; null when it names none that exists.
plat::GfxTexture* GetOverlay(uint8_t& flag);
// Releases the texture; the next request uploads again.
void Release();

} // namespace KR::TerrainInfluence

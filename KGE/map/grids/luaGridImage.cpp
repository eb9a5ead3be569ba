// grid:write and grid:writecolor: a grid as a 32-bit TGA image, one pixel per cell.
#include "KGE/lua/luaScriptPaths.h"
#include "KGE/map/grids/luaGrid.h"
#include "KR/dev/device/krImageWrite.h"
#include "KSL/math/crLerpRange.h"

#include <cmath>
#include <string>
#include <vector>

namespace KGE {

namespace {

constexpr uint32_t kOpaque = 0xFF000000;

// Below 0 blue (as is NaN), above 1 red, grey between.
uint32_t GreyPixel(float value)
{
    if (!(value >= 0))
        return 0xFF0000FF;
    if (value > 1)
        return 0xFFFF0000;
    return kOpaque + static_cast<uint32_t>(value * 255) * 0x10101;
}

// Whole numbers 1, 2, 3 ... (area indices) get colours that neighbouring indices tell apart: six
// hues a step, a shift of the hue every six, darker from the 37th on, repeating after 108.
uint32_t PalettePixel(float value)
{
    const double n = std::ceil(static_cast<double>(value));
    if (!(n > 0))
        return 0xFFFFFFFF;
    const int64_t k = static_cast<int64_t>(std::fmod(n - 1, 108.0));
    const uint32_t hue = static_cast<uint32_t>((k % 6) * 170 + (k / 6) * 28);
    const uint32_t brightness = k < 36 ? 1023 : 511;
    const uint32_t packed = ((hue << 20) | (1023u << 10) | brightness) & 0x3FFFFFFF;
    return kOpaque | KSL::PackedHSVToRGB(packed);
}

int WriteImage(lua_State* L, uint32_t (*pixel)(float))
{
    const FloatGrid* g = LuaCheckGrid(L, 1);
    std::string path;
    const char* error = LuaCheckScriptWritePath(luaL_checkstring(L, 2), path);
    if (!error) {
        std::vector<uint32_t> pixels(static_cast<size_t>(g->count));
        for (int32_t i = 0; i < g->count; ++i)
            pixels[i] = pixel(g->data[i]);
        error = KR::SaveTGA(reinterpret_cast<const uint8_t*>(pixels.data()), path.c_str(), g->side, g->side, 32);
    }
    if (!error)
        return 0;
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

int Write(lua_State* L)
{
    return WriteImage(L, GreyPixel);
}

int WriteColor(lua_State* L)
{
    return WriteImage(L, PalettePixel);
}

const luaL_Reg kMethods[] = {
    {"write", Write},
    {"writecolor", WriteColor},
};

} // namespace

std::span<const luaL_Reg> GridImageMethods()
{
    return kMethods;
}

} // namespace KGE

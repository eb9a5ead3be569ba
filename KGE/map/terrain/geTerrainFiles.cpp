#include "KGE/map/terrain/geTerrainFiles.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsPath.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KGE {

namespace {

constexpr uint32_t kLZISTag = 0x53495A4C; // "LZIS" in file order
// mapdata.lua is a few lines of data: its state gets little memory and few instructions.
constexpr size_t kMapDataMemory = 1u << 20;
constexpr int kMapDataInstructions = 1000000;

const char* FormatError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::InvalidFormat, detail);
}

KSL::Box WholeMap(const Terrain& terrain)
{
    return KSL::Box(KSL::Point(0, 0), KSL::Point(terrain.Width(), terrain.Height()));
}

// A path that names no file of its own: empty, or the folder itself.
bool NamesNoFile(const std::string& path)
{
    return path.empty() || path.back() == '/';
}

struct MapDataMemory {
    size_t used = 0;
};

void* MapDataAlloc(void* user, void* block, size_t oldSize, size_t newSize)
{
    auto* memory = static_cast<MapDataMemory*>(user);
    if (newSize == 0) {
        std::free(block);
        memory->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && memory->used + (newSize - oldSize) > kMapDataMemory)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown)
        memory->used = memory->used - oldSize + newSize;
    return grown;
}

void StopLongScripts(lua_State* L, lua_Debug*)
{
    luaL_error(L, "mapdata.lua runs too long");
}

// The value of a member of the table "mapdata": a number, a boolean as 0 or 1; false otherwise.
bool NumberField(lua_State* L, const char* name, int32_t& out)
{
    lua_getfield(L, -1, name);
    bool found = true;
    if (lua_type(L, -1) == LUA_TNUMBER)
        out = static_cast<int32_t>(lua_tointeger(L, -1));
    else if (lua_isboolean(L, -1))
        out = lua_toboolean(L, -1) ? 1 : 0;
    else
        found = false;
    lua_pop(L, 1);
    return found;
}

// Runs the text with no library in a state of its own and hands its "mapdata" table to `read`.
// Binary chunks are refused: only text is data. `name` is the chunk's name, "@" and the file's path.
template <class Read>
bool RunMapData(const std::string& text, const char* name, Read read)
{
    if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
        KSL_ERROR(KSL::g_catDebug, "%s: a compiled chunk, where only text is read\n", name + 1);
        return false;
    }
    MapDataMemory memory;
    lua_State* L = lua_newstate(MapDataAlloc, &memory);
    if (!L)
        return false;
    // The file runs in a state of its own, without the engine's exports: it reaches nothing of the game.
    lua_sethook(L, StopLongScripts, LUA_MASKCOUNT, kMapDataInstructions);
    bool ok = luaL_loadbuffer(L, text.data(), text.size(), name) == 0 && lua_pcall(L, 0, 0, 0) == 0;
    if (ok) {
        lua_getglobal(L, "mapdata");
        ok = lua_istable(L, -1);
        if (ok)
            read(L);
        if (!ok)
            KSL_ERROR(KSL::g_catDebug, "%s: no table \"mapdata\"\n", name + 1);
    } else {
        // The message begins with the file and line, from the chunk's name.
        KSL_ERROR(KSL::g_catDebug, "%s\n", lua_isstring(L, -1) ? lua_tostring(L, -1) : name + 1);
    }
    lua_close(L);
    return ok;
}

const char* OpenWhole(const char* path, KSL::RCPtr<KSL::IBlock>& block)
{
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error = KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    uint32_t tag = 0;
    if (file->GetSize() >= 4 && !file->Read(0, &tag, 4) && tag == kLZISTag)
        return KSL::OpenLZISBlock(block, file);
    block = file;
    return nullptr;
}

// Resamples a grid of sw x sh points to tw x th points, each target point the largest source point
// of the window around it.
void MaximumFilter(const std::vector<uint16_t>& source, int32_t sw, int32_t sh, uint16_t* target, int32_t tw,
                   int32_t th)
{
    for (int32_t i = 0; i < th; ++i) {
        const int32_t r0 = std::max(0, ((i - 1) * (sh - 1)) / (th - 1));
        const int32_t r1 = std::min(sh - 1, ((i + 1) * (sh - 1)) / (th - 1));
        for (int32_t j = 0; j < tw; ++j) {
            const int32_t c0 = std::max(0, ((j - 1) * (sw - 1)) / (tw - 1));
            const int32_t c1 = std::min(sw - 1, ((j + 1) * (sw - 1)) / (tw - 1));
            uint16_t best = 0;
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c)
                    best = std::max(best, source[size_t(r) * sw + c]);
            target[size_t(i) * tw + j] = best;
        }
    }
}

// The bytes of a block built in memory become the whole file.
const char* ReplaceWithBlock(const char* path, KSL::RCPtr<KSL::IBlock>& memory)
{
    const auto* bytes = static_cast<const char*>(memory->GetMemory());
    return KSL::ReplaceFile(path, std::string_view(bytes ? bytes : "", memory->GetSize()));
}

const char* SaveCompressed(const char* path, const void* data, uint32_t size)
{
    KSL::RCPtr<KSL::IBlock> memory, compressed;
    KSL::CreateMemBlock(memory, 65536);
    if (!memory)
        return KSL::Error::AllocationError;
    if (const char* error = KSL::CreateLZISBlock(compressed, memory))
        return error;
    if (const char* error = compressed->SetSize(size))
        return error;
    if (const char* error = compressed->Write(0, data, size))
        return error;
    if (const char* error = compressed->Flush())
        return error;
    compressed = nullptr;
    return ReplaceWithBlock(path, memory);
}

// While a realm's grids are read, the first failure is not logged here: it becomes the reason the
// realm gives for not being entered, which its caller logs once; later ones are logged as they come,
// but for the same file read again (the visible heights when the realm has none of their own).
thread_local bool t_holdFirstFailure = false;
thread_local std::string t_heldFailure;

void LogFailure(const char* what, const char* path, const char* error)
{
    // The thread's message says more than the kind when it is about this file.
    const char* detail = KSL::Debug::FindThreadMessageBuffer();
    const bool namesFile = detail && std::strncmp(detail, error, std::strlen(error)) == 0 && std::strstr(detail, path);
    // What follows the kind and its " -> " in the thread's message.
    std::string reason = namesFile ? detail + std::strlen(error) : std::string(what) + " " + path;
    if (namesFile && reason.rfind(" -> ", 0) == 0)
        reason.erase(0, 4);
    if (t_holdFirstFailure && t_heldFailure.empty()) {
        t_heldFailure = reason;
        return;
    }
    if (t_holdFirstFailure && t_heldFailure == reason)
        return;
    if (namesFile)
        KSL_ERROR(KSL::g_catDebug, "%s: %s\n", what, detail);
    else
        KSL_ERROR(KSL::g_catDebug, "%s %s: %s\n", what, path, error);
}

} // namespace

MapData ReadMapData(const std::string& visibleHeightsPath)
{
    MapData data;
    std::string folder, name;
    KSL::SplitFileName(visibleHeightsPath.c_str(), folder, name);
    const std::string path = folder + "/mapdata.lua";
    std::string text;
    if (!KSL::FS::Exists(path.c_str()) || KSL::FS::ReadTextFile(path.c_str(), text))
        return data;
    data.xored = true;
    data.baseLayer = 0;
    data.readable = RunMapData(text, ("@" + path).c_str(), [&](lua_State* L) {
        int32_t width = 0, height = 0, xored = 1;
        NumberField(L, "Width", width);
        NumberField(L, "Height", height);
        if (NumberField(L, "XORed", xored))
            data.xored = xored != 0;
        if (width > 0 && height > 0) {
            data.width = width;
            data.height = height;
        }
        lua_getfield(L, -1, "BaseLayer");
        if (lua_type(L, -1) == LUA_TSTRING) {
            const char* layer = lua_tostring(L, -1);
            const auto& types = g_TerrainTypes.types;
            for (size_t i = 0; i < types.size(); ++i)
                if (!types[i].name.empty() && strcasecmp(types[i].name.c_str(), layer) == 0)
                    data.baseLayer = static_cast<int32_t>(i);
        }
        lua_pop(L, 1);
    });
    return data;
}

const char* ReadGridFile(Terrain& terrain, const char* path, uint32_t expectedBytes, void* destination,
                         bool mayResample, int32_t across, int32_t down)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = OpenWhole(path, block))
        return error;
    const uint32_t size = block->GetSize();
    if (size == expectedBytes)
        return block->Read(0, destination, size);
    if (!mayResample)
        return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat,
                                           "%s: %u bytes, where a grid of the realm's size has %u", path, size,
                                           expectedBytes);
    const uint32_t n = size / 2;
    const double a = double(across - 1) / double(down - 1);
    const auto sw = static_cast<int32_t>((std::sqrt(4 * a * n + (a - 1) * (a - 1)) + (2 - a)) * 0.5);
    const int32_t sh = sw > 0 ? static_cast<int32_t>(n / static_cast<uint32_t>(sw)) : 0;
    // An empty or tiny file describes no grid to resample.
    if (sw < 2 || sh < 2)
        return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, "%s: %u bytes, too few to resample", path,
                                           size);
    std::vector<uint16_t> source(n);
    if (const char* error = block->Read(0, source.data(), n * 2))
        return error;
    MaximumFilter(source, sw, sh, static_cast<uint16_t*>(destination), across, down);
    terrain.resampled = 1;
    return nullptr;
}

const char* LoadHeightMap(Terrain& terrain, const char* path, bool xored, bool intoVisible)
{
    const auto bytes = static_cast<uint32_t>(terrain.HeightCount() * 2);
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    const char* error;
    if (xored) {
        std::vector<uint16_t> values(terrain.HeightCount());
        error = ReadGridFile(terrain, path, bytes, values.data(), false, across, down);
        if (!error)
            for (size_t i = 0; i < values.size(); ++i)
                terrain.VisibleHeights()[i] = terrain.Heights()[i] ^ values[i];
    } else {
        error = ReadGridFile(terrain, path, bytes, intoVisible ? terrain.VisibleHeights() : terrain.Heights(), false,
                             across, down);
    }
    if (error)
        LogFailure("heights", path, error);
    terrain.InvalidateHeightRect(WholeMap(terrain));
    return error;
}

const char* LoadWaterMap(Terrain& terrain, const char* path)
{
    const char* error = nullptr;
    if (!path || !*path) {
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
    } else {
        error = ReadGridFile(terrain, path, static_cast<uint32_t>(terrain.WaterCount() * 2), terrain.Water(), true,
                             terrain.WaterPointsAcross(), terrain.WaterPointsDown());
        if (error)
            LogFailure("water", path, error);
    }
    terrain.InvalidateHeightRect(WholeMap(terrain));
    return error;
}

const char* LoadTypeMap(Terrain& terrain, const char* path)
{
    const char* error = nullptr;
    const size_t count = terrain.TypeCount();
    // Scripts load types into a running realm, whose visible types the frame builder reads.
    std::lock_guard lock(terrain.TypeLock());
    if (TerrainTypesDisabled()) {
        std::fill(terrain.Types(), terrain.Types() + count, 0);
        std::fill(terrain.VisibleTypes(), terrain.VisibleTypes() + count, 0);
    } else {
        error = ReadGridFile(terrain, path, static_cast<uint32_t>(count), terrain.Types(), false,
                             terrain.TypeCellsAcross(), terrain.TypeCellsDown());
        if (error)
            LogFailure("types", path, error);
        else
            std::copy(terrain.Types(), terrain.Types() + count, terrain.VisibleTypes());
    }
    terrain.InvalidateTypeRect(WholeMap(terrain));
    return error;
}

const char* LoadBitGrid(Terrain& terrain, int grid, const char* path)
{
    KSL::RCPtr<KSL::IBlock> file, memory;
    const char* error = KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kShareRead);
    if (!error) {
        KSL::CreateMemBlock(memory, 256 * 1024);
        error = memory ? KSL::CopyBlock(file, memory) : KSL::Error::AllocationError;
    }
    if (!error) {
        KSL::RCPtr<KSL::IPersistStream> stream;
        KSL::CreatePersistStream(&stream, memory, KSL::kPersistRead);
        KSL::IPersistent* object = nullptr;
        error = stream ? stream->PersistPtr(&object) : KSL::Error::AllocationError;
        std::unique_ptr<KSL::IPersistent> owned(object && stream->ClaimObject(object) ? object : nullptr);
        auto* bits = dynamic_cast<KSL::HierarchicalBitGrid64*>(owned.get());
        // A grid of another size would be read past its end by every passability test.
        const bool fits = bits && bits->Width() == static_cast<uint32_t>(terrain.PassCellsAcross()) &&
                          bits->Height() == static_cast<uint32_t>(terrain.PassCellsDown());
        if (!error && !fits)
            error = FormatError("not a passability grid of the terrain's size");
        if (!error) {
            owned.release();
            terrain.SetGrid(grid, std::unique_ptr<KSL::HierarchicalBitGrid64>(bits));
        }
    }
    if (error)
        LogFailure("bit grid", path, error);
    terrain.InvalidatePassRect(WholeMap(terrain));
    return error;
}

const char* LoadRealmGrids(const RealmFiles& files, Terrain& terrain)
{
    const MapData data = ReadMapData(files.visibleHeights);
    if (data.baseLayer)
        terrain.baseLayer = *data.baseLayer;
    // Read at a size they were not written for, every intact grid would be reported as damaged.
    if (!data.readable)
        return FormatError("mapdata.lua cannot be read (the line above says why): the realm's grids are not read");
    // The shared grids hold 2049 x 2049 points at most: realm data never chooses a larger size.
    if (!Terrain::IsValidSize(data.width, data.height))
        return FormatError("map size out of range: 17 to 2049 points with (size - 1) divisible by 16");
    terrain.SetSize(data.width, data.height);
    const char* first = nullptr;
    auto keep = [&first](const char* error) {
        if (!first)
            first = error;
    };
    t_holdFirstFailure = true;
    t_heldFailure.clear();
    keep(LoadHeightMap(terrain, files.heights.c_str(), false, false));
    const bool xored = data.xored && strcasecmp(files.heights.c_str(), files.visibleHeights.c_str()) != 0;
    keep(LoadHeightMap(terrain, files.visibleHeights.c_str(), xored, true));
    keep(LoadWaterMap(terrain, files.water.c_str()));
    keep(LoadTypeMap(terrain, files.types.c_str()));
    terrain.ResetPassGrids();
    const std::pair<const std::string*, int> grids[] = {{&files.waterPassable, Terrain::kWaterPassable},
                                                        {&files.forcedPassable, Terrain::kForcedPassable},
                                                        {&files.forcedImpassable, Terrain::kForcedImpassable}};
    for (const auto& [path, grid] : grids)
        if (!NamesNoFile(*path))
            keep(LoadBitGrid(terrain, grid, path->c_str()));
    t_holdFirstFailure = false;
    // The thread's message is the first failure's again, whatever the later loads left in it.
    if (first && !t_heldFailure.empty())
        KSL::Debug::SetThreadError(first, t_heldFailure.c_str());
    return first;
}

const char* ImportHeightMap(Terrain& terrain, const char* path, int32_t minimum, int32_t maximum)
{
    // Heights are 16-bit: bounds beyond them would wrap the imported ground round to the other end.
    if (minimum < 0 || minimum > UINT16_MAX || maximum < 0 || maximum > UINT16_MAX)
        return "the heights must lie in 0 .. 65535";
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = OpenWhole(path, block))
        return error;
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    const size_t cells = size_t(w - 1) * (h - 1);
    const uint32_t size = block->GetSize();
    const bool whole = size == size_t(w) * h || size == size_t(w) * h * 2;
    const bool wide = size == cells * 2 || size == size_t(w) * h * 2;
    // Raw samples carry no header: their count is the one check a reader can make.
    if (size != cells && size != cells * 2 && !whole)
        return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat,
                                           "%s: %u bytes, where a raw height map of the realm's size has %zu or %zu "
                                           "samples of one byte or of two",
                                           path, size, cells, size_t(w) * h);
    std::vector<uint8_t> bytes(size);
    if (const char* error = block->Read(0, bytes.data(), size))
        return error;
    const float k = float(maximum - minimum) * (wide ? 1.0f / 65535.0f : 0.003921569f);
    auto sample = [&](size_t i) {
        const uint32_t s = wide ? uint32_t(bytes[2 * i]) | uint32_t(bytes[2 * i + 1]) << 8 : bytes[i];
        return static_cast<uint16_t>(minimum + static_cast<int32_t>(float(s) * k));
    };
    std::vector<uint16_t> heights(terrain.HeightCount());
    if (whole) {
        for (size_t i = 0; i < heights.size(); ++i)
            heights[i] = sample(i);
    } else {
        for (int32_t row = 0; row < h; ++row) {
            const int32_t sourceRow = std::min(row, h - 2);
            for (int32_t column = 0; column < w - 1; ++column)
                heights[size_t(row) * w + column] = sample(size_t(sourceRow) * (w - 1) + column);
            heights[size_t(row) * w + w - 1] = heights[size_t(row) * w + w - 2];
        }
    }
    std::copy(heights.begin(), heights.end(), terrain.VisibleHeights());
    std::copy(heights.begin(), heights.end(), terrain.Heights());
    terrain.InvalidateHeightRect(WholeMap(terrain));
    return nullptr;
}

const char* SaveBitGrid(KSL::HierarchicalBitGrid64& grid, const char* path)
{
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateMemBlock(memory, 65536);
    if (!memory)
        return KSL::Error::AllocationError;
    KSL::RCPtr<KSL::IWriteStream> writer;
    KSL::CreateWriteBlockStream(writer, memory);
    KSL::RCPtr<KSL::CStreamPSWrite> stream(new KSL::CStreamPSWrite(writer));
    KSL::IPersistent* object = &grid;
    if (const char* error = stream->PersistPtr(&object))
        return error;
    if (const char* error = stream->Close())
        return error;
    return ReplaceWithBlock(path, memory);
}

const char* SaveHeightMap(Terrain& terrain, const char* path, bool xored)
{
    std::vector<uint16_t> values(terrain.Heights(), terrain.Heights() + terrain.HeightCount());
    if (xored)
        for (size_t i = 0; i < values.size(); ++i)
            values[i] ^= terrain.VisibleHeights()[i];
    return SaveCompressed(path, values.data(), static_cast<uint32_t>(values.size() * 2));
}

const char* SaveHeightMapUncompressed(Terrain& terrain, const char* path, bool visible)
{
    const uint16_t* values = visible ? terrain.VisibleHeights() : terrain.Heights();
    return KSL::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(values), terrain.HeightCount() * 2));
}

const char* SaveWaterMap(Terrain& terrain, const char* path)
{
    return SaveCompressed(path, terrain.Water(), static_cast<uint32_t>(terrain.WaterCount() * 2));
}

const char* SaveTypeMap(Terrain& terrain, const char* path)
{
    return SaveCompressed(path, terrain.Types(), static_cast<uint32_t>(terrain.TypeCount()));
}

} // namespace KGE

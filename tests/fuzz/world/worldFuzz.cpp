// Feeds arbitrary bytes to the readers of world data. The first byte chooses the reader: an entity
// pack (then every lookup of every entity read), a passability bit-grid file, a grid-array file
// (plain or LZIS, with the water's resampling), mapdata.lua, or the terrain record of a save game.
// Build and run:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//     -DENGINE_FUZZ=ON -DENGINE_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build/fuzz --target fuzz_world
//   build/fuzz/tests/fuzz/world/fuzz_world -max_total_time=300 -max_len=65536 CORPUS_FOLDER
// A reader may refuse what it is given; it must never read or write out of bounds, leak, or hang.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KGE/obj/entities/objEntity.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using namespace KGE;

KSL::RCPtr<KSL::IBlock> Block(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 256);
    block->SetSize(static_cast<uint32_t>(size));
    if (size)
        block->Write(0, data, static_cast<uint32_t>(size));
    return block;
}

// The readers of files go through the root file system: the bytes become one scratch file.
const char* ScratchFile(const uint8_t* data, size_t size)
{
    static const std::string name = "fuzz-world-" + std::to_string(getpid()) + ".bin";
    if (!KSL::FS::GetRoot()) {
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::RCPtr<KSL::IDispatchFS> root;
        KSL::CreateNativeFS(native);
        KSL::CreateDispatchFS(root);
        root->Mount(native, "");
        KSL::FS::SetRoot(root);
    }
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return nullptr;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return name.c_str();
}

void ReadEveryLookup()
{
    for (const auto& [name, entity] : g_EntityTables.entities) {
        for (int32_t state = -1; state <= g_EntityTables.stateCount; ++state) {
            entity->GetState(true, state);
            entity->GetState(false, state);
            int32_t first = 0, end = 0;
            for (int32_t type = 0; type < g_EntityTables.spotTypeCount + 2; ++type)
                entity->GetSpotRange(state, kSpotTypeBase + type, first, end);
            entity->GetAllSpotsRange(state, first, end);
            for (int32_t spot = first; spot < end && spot < first + 64; ++spot)
                entity->GetSpotLocalPos(spot);
            entity->GetDuration(state);
        }
        for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index))
            entity->GetStateSound(index);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 5;
    ++data;
    --size;
    switch (mode) {
    case 0:
        if (!LoadEntitiesFromStream(Block(data, size)))
            ReadEveryLookup();
        FreeAllEntities();
        break;
    case 1: {
        Terrain terrain;
        terrain.SetSize(17, 17);
        if (const char* path = ScratchFile(data, size))
            LoadBitGrid(terrain, Terrain::kForcedPassable, path);
        break;
    }
    case 2: {
        Terrain terrain;
        terrain.SetSize(17, 17);
        if (const char* path = ScratchFile(data, size)) {
            LoadHeightMap(terrain, path, true, true);
            LoadWaterMap(terrain, path);
            LoadTypeMap(terrain, path);
        }
        break;
    }
    case 3: {
        if (!ScratchFile(data, 0))
            break;
        FILE* file = std::fopen("mapdata.lua", "wb");
        if (!file)
            break;
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        ReadMapData("x.terrain");
        break;
    }
    default: {
        KSL::RCPtr<KSL::IPersistStream> stream;
        KSL::CreatePersistStream(&stream, Block(data, size), KSL::kPersistRead);
        Terrain terrain;
        if (stream && !terrain.Persist(stream.Get()))
            terrain.GetHeight(KSL::Point(1234, 5678));
        break;
    }
    }
    return 0;
}

// Feeds arbitrary bytes to the persisted bit grids: the first byte picks the reading (odd: a grid
// read in place, even: an object read through a persisted pointer, whose tag names the class),
// the rest is the stream. A grid that is read must answer for every cell of its sides.
#include "KSL/data/crPersistStream.h"
#include "KSL/math/crHierarchicalBitGrid.h"
#include "fuzz/support/FuzzChecks.h"

#include <algorithm>
#include <memory>

namespace {

// Changes and reads cells over the grid (large grids only their first rows: the time goes to
// finding faults, not to big grids that are sound).
template <class Grid>
void Touch(Grid& grid)
{
    const uint32_t rows = grid.Width() > 0 ? std::min<uint32_t>(grid.Height(), (1u << 20) / grid.Width() + 1) : 0;
    for (uint32_t y = 0; y < rows; y += 7)
        for (uint32_t x = 0; x < grid.Width(); x += 7)
            grid.SetBit(y, x, !grid.Get(y, x));
    grid.CompactAll();
    grid.Hash();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace KSL;
    if (size == 0)
        return 0;
    RCPtr<IPersistStream> stream;
    CreatePersistStream(&stream, fuzz::MemBlockOf(data + 1, size - 1), kPersistRead);
    if (!stream)
        return 0;
    if (data[0] % 2) {
        HierarchicalBitGrid64 grid;
        if (!grid.Persist(stream.Get()))
            Touch(grid);
        return 0;
    }
    IPersistent* object = nullptr;
    const char* error = stream->PersistPtr(&object);
    std::unique_ptr<IPersistent> owned(object);
    if (error)
        return 0;
    if (auto* grid64 = dynamic_cast<HierarchicalBitGrid64*>(object))
        Touch(*grid64);
    else if (auto* grid32 = dynamic_cast<HierarchicalBitGrid32*>(object))
        Touch(*grid32);
    return 0;
}

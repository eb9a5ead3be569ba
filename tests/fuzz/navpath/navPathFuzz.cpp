// Feeds arbitrary bytes to the navigation mesh's path reader as the stream record of a path with no
// pathfinder (inputs that name another class, or a pathfinder, are skipped: objects of those are
// owned elsewhere), then walks the path read and asks it for its route. A stream may be refused;
// reads must stay inside the route read.
#include "KGE/pf/navmesh/pfGeometricPathfinder.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsMemBlock.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t tags[2];
    if (size < sizeof tags)
        return 0;
    std::memcpy(tags, data, sizeof tags);
    if (tags[0] != KGE::GeometricPath::kClassTag || tags[1] != KSL::kPersistNullTag)
        return 0;
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 256);
    block->SetSize(static_cast<uint32_t>(size));
    block->Write(0, data, static_cast<uint32_t>(size));
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, block, KSL::kPersistRead);
    if (!stream)
        return 0;
    KSL::IPersistent* object = nullptr;
    const char* error = stream->PersistPtr(&object);
    std::unique_ptr<KSL::IPersistent> owned(object);
    auto* path = dynamic_cast<KGE::IPath*>(object);
    if (error || !path)
        return 0;
    const KSL::Point *first = nullptr, *last = nullptr;
    path->GetDestinations(first, last);
    (void)path->GetRouteEnd();
    for (int step = 0; step < 64; ++step) {
        KSL::Point at;
        int32_t time = 0;
        if (path->GetNextPoint(at, time) != path->GetState())
            break;
    }
    return 0;
}

/*
 * Keeps only the size of the last block, in an atomic; a null block gives an error and leaves the
 * earlier size standing.
 */
#include "KGE/obj/objEntities.h"

#include "KSL/core/crErrorKinds.h"

#include <atomic>

namespace KGE {

namespace {
std::atomic<uint32_t> s_dataSize{0};
} // namespace

const char* LoadEntitiesFromStream(KSL::RCPtr<KSL::IBlock> block)
{
    if (!block)
        return KSL::Error::BlockError;
    s_dataSize = block->GetSize();
    return nullptr;
}

uint32_t LoadedEntityDataSize() { return s_dataSize; }

void FreeAllEntities() { s_dataSize = 0; }

} // namespace KGE

#pragma once
// The entity descriptions of "Packs/Entities.dat". They stand in until the game objects are built:
// the reader keeps the size of the data it was given and reads no description from it, so callers
// that ask for an entity find none.
#include "KSL/core/crRefCounted.h"
#include "KSL/fs/fsInterfaces.h"

#include <cstdint>

namespace KGE {

// Reads all entity descriptions from the block; an error text or null.
const char* LoadEntitiesFromStream(KSL::RCPtr<KSL::IBlock> block);
// The size of the last block read (0 when none, or after FreeAllEntities).
uint32_t LoadedEntityDataSize();
void FreeAllEntities();

} // namespace KGE

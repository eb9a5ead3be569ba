#pragma once
#include "KSL/mem/memFixedSizeAllocator.h"

#include <cstdint>

namespace KGE {

// Block sizes of the two object pools: the boot reserves their memory from these.
constexpr uint32_t kGameObjectBlockSize = 96;
constexpr uint32_t kGameObjectExBlockSize = 304;

// Makes the pools "s_pGameObjectAllocator" and "s_pGameObjectExAllocator" over storage the caller
// owns (count x block size bytes each). Replaces pools made before.
void CreateGameObjectAllocators(uint32_t objectCount, void* objectMemory, uint32_t exCount, void* exMemory);
void ReleaseGameObjectAllocators();
// Null before the pools exist.
KSL::FixedSizeAllocator* GameObjectAllocator();
KSL::FixedSizeAllocator* GameObjectExAllocator();

// The game objects made since the last question, which the frame builder asks once a frame: each
// may want a render object, which it makes under the map lock.
void CountGameObjectMade();
uint32_t TakeGameObjectsMade();

} // namespace KGE

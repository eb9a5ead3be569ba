/*
 * Holds the two fixed-block pools for game objects and their extensions, and a running count of
 * objects made. The pools live from CreateGameObjectAllocators to ReleaseGameObjectAllocators, and
 * outside that span the getters return null. The count does not depend on the pools and is left
 * alone when they are replaced or released.
 */
#include "KGE/obj/objects/objAllocators.h"

#include "KGE/obj/objects/objGameObject.h"

#include <atomic>
#include <memory>

namespace KGE {

// A type that outgrows its block stops the build here; raising the block size also raises the
// memory the caller must supply.
static_assert(sizeof(GameObject) <= kGameObjectBlockSize, "a game object must fit its pool's block");
static_assert(sizeof(GameObjectEx) <= kGameObjectExBlockSize, "an extension must fit its pool's block");

namespace {
std::unique_ptr<KSL::FixedSizeAllocator> s_objects;
std::unique_ptr<KSL::FixedSizeAllocator> s_extensions;
std::atomic<uint32_t> s_made{0};
} // namespace

void CreateGameObjectAllocators(uint32_t objectCount, void* objectMemory, uint32_t exCount, void* exMemory)
{
    s_objects = std::make_unique<KSL::FixedSizeAllocator>(kGameObjectBlockSize, objectCount, objectMemory,
                                                          "s_pGameObjectAllocator");
    s_extensions = std::make_unique<KSL::FixedSizeAllocator>(kGameObjectExBlockSize, exCount, exMemory,
                                                             "s_pGameObjectExAllocator");
}

void ReleaseGameObjectAllocators()
{
    s_objects.reset();
    s_extensions.reset();
}

KSL::FixedSizeAllocator* GameObjectAllocator()
{
    return s_objects.get();
}
KSL::FixedSizeAllocator* GameObjectExAllocator()
{
    return s_extensions.get();
}

void CountGameObjectMade()
{
    s_made.fetch_add(1, std::memory_order_relaxed);
}

uint32_t TakeGameObjectsMade()
{
    // Reading and clearing are one atomic step, so an object counted meanwhile lands in this
    // answer or the next and is not lost.
    return s_made.exchange(0, std::memory_order_relaxed);
}

} // namespace KGE

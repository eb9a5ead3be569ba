#include "KR/world/krGameRenderObj.h"

#include <memory>

namespace KR {

namespace {
std::unique_ptr<KSL::FixedSizeAllocator> s_allocator;
} // namespace

size_t GameRenderObj::BlockSize()
{
    return sizeof(GameRenderObj) < KSL::FixedSizeAllocator::kMinBlockSize ? KSL::FixedSizeAllocator::kMinBlockSize
                                                                           : sizeof(GameRenderObj);
}

void GameRenderObj::InitAllocator(uint32_t count, void* storage)
{
    s_allocator = std::make_unique<KSL::FixedSizeAllocator>(uint32_t(BlockSize()), count, storage, "GameRenderObj");
}

void GameRenderObj::DoneAllocator()
{
    s_allocator.reset();
}

KSL::FixedSizeAllocator* GameRenderObj::GetAllocator()
{
    return s_allocator.get();
}

} // namespace KR

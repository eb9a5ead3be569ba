/*
 * Implements a constant-time allocator whose bookkeeping lives inside the memory it manages. Free
 * blocks hang on lists chosen by size in two levels, and two layers of bitmaps tell which lists
 * are non-empty, so a search is a few bit operations. Allocation unlists a block, marks it used
 * and gives the unused tail back; freeing merges with both physical neighbours before listing the
 * result. Sizes, flags, back links and lists must change in a fixed order, because a block's list
 * is recomputed from its current size.
 */
#include "KSL/mem/memTlsf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tlsf;

namespace {

// Sizes are multiples of 8, so the low bits of the size word are free to carry these flags.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kSizeWord = sizeof(size_t);
constexpr int kSecondLevelLog2 = 5;
constexpr int kFirstLevelShift = 8; // log2 of kSmallBlockSize

// The back link lives in the last word of the physically previous block and is valid only while
// that block is free; the list links exist only in free blocks.
struct Block {
    Block* prevPhys;
    size_t size;
    Block* nextFree;
    Block* prevFree;
};

struct Control {
    uint32_t firstLevelMap;
    uint32_t secondLevelMap[kFirstLevelCount];
    Block* heads[kFirstLevelCount][kSecondLevelCount];
};

// These tie the header's literal numbers to the layouts here; a changed field or level count must
// be matched there.
static_assert(sizeof(Control) == kControlSize);
static_assert(kPoolOverhead == kControlSize + 2 * kSizeWord);
static_assert(kMinPayload == sizeof(Block) - sizeof(Block*));
static_assert(kSmallBlockSize == size_t(1) << kFirstLevelShift);
static_assert(kFirstLevelCount == 30 - kFirstLevelShift + 1);

constexpr size_t kPayloadOffset = offsetof(Block, size) + kSizeWord;
constexpr size_t kSplitMinimum = kSizeWord + kMinPayload;

// Every empty list points here. It is never written, so pools on different threads share it safely.
Block s_nullBlock{nullptr, 0, &s_nullBlock, &s_nullBlock};

// The value must not be zero, for which the builtin's result is undefined; the same holds for
// LowestBit.
int HighestBit(size_t value)
{
    return 63 - __builtin_clzll(value);
}
int LowestBit(uint32_t value)
{
    return __builtin_ctz(value);
}

size_t SizeOf(const Block* block)
{
    return block->size & ~(kFreeBit | kPrevFreeBit);
}
bool IsFree(const Block* block)
{
    return block->size & kFreeBit;
}
bool IsPrevFree(const Block* block)
{
    return block->size & kPrevFreeBit;
}
void* PayloadOf(Block* block)
{
    return reinterpret_cast<char*>(block) + kPayloadOffset;
}
Block* BlockOf(const void* payload)
{
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(payload)) - kPayloadOffset);
}
Block* NextOf(Block* block)
{
    // The next header starts one word early, since its back link overlaps this payload's last
    // word. For a block at 0 with size 24, the payload is at 16, the next block at 32 and its size
    // word at 40.
    return reinterpret_cast<Block*>(static_cast<char*>(PayloadOf(block)) + SizeOf(block) - kSizeWord);
}
Block* LinkNext(Block* block)
{
    Block* next = NextOf(block);
    next->prevPhys = block;
    return next;
}
// Writes the back link into the payload's last word and flags the successor, the two things
// tlsf_free needs to merge backwards from that successor.
void MarkFree(Block* block)
{
    Block* next = LinkNext(block);
    next->size |= kPrevFreeBit;
    block->size |= kFreeBit;
}
// Only the flags change; the old back link stays behind as ordinary payload bytes.
void MarkUsed(Block* block)
{
    NextOf(block)->size &= ~kPrevFreeBit;
    block->size &= ~kFreeBit;
}
void SetSize(Block* block, size_t size)
{
    block->size = size | (block->size & (kFreeBit | kPrevFreeBit));
}

Control* ControlOf(tlsf_pool pool)
{
    return static_cast<Control*>(pool);
}
Block* FirstBlock(tlsf_pool pool)
{
    // Starting one word before the control structure's end puts the size word right at
    // kControlSize. The back link would overlap the last list head, but it is never used because
    // this block's previous-free flag is never set.
    return reinterpret_cast<Block*>(static_cast<char*>(pool) + kControlSize - sizeof(Block*));
}

size_t AdjustRequest(size_t bytes)
{
    // Rounds up to the alignment and the minimum: 1 becomes 24, 25 becomes 32.
    const size_t aligned = (bytes + kAlign - 1) & ~(kAlign - 1);
    return std::max(aligned, kMinPayload);
}

void MapSize(size_t size, int& first, int& second)
{
    if (size < kSmallBlockSize) {
        first = 0;
        second = static_cast<int>(size / kAlign);
    } else {
        // Each power of two is split into 32 equal lists. For 1000 the highest bit is 9, 1000 >> 4
        // is 62, and 62 ^ 32 gives second 30 with first 2, the list for 992 to 1007.
        const int high = HighestBit(size);
        second = static_cast<int>((size >> (high - kSecondLevelLog2)) ^ kSecondLevelCount);
        first = high - (kFirstLevelShift - 1);
    }
}

// Rounds the request up to the next list boundary so that any block of the list found fits.
void MapSearch(size_t size, int& first, int& second)
{
    // The list for 1000 may hold a block of only 992, so the search uses 1015 and lands on the
    // list from 1008 up.
    if (size >= kSmallBlockSize)
        size += (size_t(1) << (HighestBit(size) - kSecondLevelLog2)) - 1;
    MapSize(size, first, second);
}

Block* FindSuitable(Control* control, int& first, int& second)
{
    // Rounding a request just below 2^30 can carry it into class 23, one past the last.
    if (first >= static_cast<int>(kFirstLevelCount))
        return nullptr;
    // Lists below `second` are masked out as too small. If none is left, any block of a higher
    // class fits, so the lowest non-empty list there is taken.
    uint32_t secondMap = control->secondLevelMap[first] & (~0u << second);
    if (!secondMap) {
        const uint32_t firstMap = first + 1 < 32 ? control->firstLevelMap & (~0u << (first + 1)) : 0;
        if (!firstMap)
            return nullptr;
        first = LowestBit(firstMap);
        secondMap = control->secondLevelMap[first];
    }
    second = LowestBit(secondMap);
    return control->heads[first][second];
}

void RemoveFree(Control* control, Block* block)
{
    int first, second;
    // The list is found from the block's size, so a block must be removed before its size changes.
    MapSize(SizeOf(block), first, second);
    Block* prev = block->prevFree;
    Block* next = block->nextFree;
    if (next != &s_nullBlock)
        next->prevFree = prev;
    if (prev != &s_nullBlock)
        prev->nextFree = next;
    if (control->heads[first][second] == block) {
        control->heads[first][second] = next;
        // A map bit must be set exactly while its list has blocks; FindSuitable takes the head
        // without testing the list again.
        if (next == &s_nullBlock) {
            control->secondLevelMap[first] &= ~(1u << second);
            if (!control->secondLevelMap[first])
                control->firstLevelMap &= ~(1u << first);
        }
    }
}

void InsertFree(Control* control, Block* block)
{
    int first, second;
    MapSize(SizeOf(block), first, second);
    Block* current = control->heads[first][second];
    block->nextFree = current;
    block->prevFree = &s_nullBlock;
    if (current != &s_nullBlock)
        current->prevFree = block;
    control->heads[first][second] = block;
    control->firstLevelMap |= 1u << first;
    control->secondLevelMap[first] |= 1u << second;
}

Block* MergeNextIfFree(Control* control, Block* block)
{
    Block* next = NextOf(block);
    // The end sentinel is never marked free, so merging stops at the region's end. The absorbed
    // size word becomes payload: 24 and 40 merge to 72.
    if (IsFree(next)) {
        RemoveFree(control, next);
        SetSize(block, SizeOf(block) + SizeOf(next) + kSizeWord);
        LinkNext(block);
    }
    return block;
}

// Cuts the tail beyond `size` off a used block as a free block, when the tail can hold one.
void TrimUsed(Control* control, Block* block, size_t size)
{
    // A tail needs a size word and 24 bytes. Cutting 64 down to 24 leaves a block of 32; cutting
    // it to 40 does not, so the caller keeps all 64.
    if (SizeOf(block) < size + kSplitMinimum)
        return;
    Block* rest = reinterpret_cast<Block*>(static_cast<char*>(PayloadOf(block)) + size - kSizeWord);
    // The rest's back link lies in the block's payload: it is written only when the block is freed.
    rest->size = SizeOf(block) - size - kSizeWord;
    // Must follow the line above, which still reads the old size.
    SetSize(block, size);
    MarkFree(rest);
    // The merge matters when a shrinking realloc leaves the tail beside a free block.
    InsertFree(control, MergeNextIfFree(control, rest));
}

} // namespace

tlsf_pool tlsf_create(void* memory, size_t bytes)
{
    const size_t rounded = bytes & ~(kAlign - 1);
    if (reinterpret_cast<uintptr_t>(memory) % kAlign) {
        printf("tlsf_create: Memory must be aligned to %zu bytes.\n", kAlign);
        return nullptr;
    }
    if (rounded < kMinPoolSize || rounded > kMaxPoolSize) {
        printf("tlsf_create: Pool size must be between %zu and %zu bytes.\n", kMinPoolSize, kMaxPoolSize);
        return nullptr;
    }
    Control* control = ControlOf(memory);
    control->firstLevelMap = 0;
    for (size_t first = 0; first < kFirstLevelCount; ++first) {
        control->secondLevelMap[first] = 0;
        for (size_t second = 0; second < kSecondLevelCount; ++second)
            control->heads[first][second] = &s_nullBlock;
    }
    Block* block = FirstBlock(memory);
    block->size = (rounded - kPoolOverhead) | kFreeBit;
    InsertFree(control, block);
    Block* sentinel = LinkNext(block);
    // The sentinel has size 0 and counts as used, which ends walks and merges; its size word fills
    // the region's last 8 bytes.
    sentinel->size = kPrevFreeBit;
    return memory;
}

bool tlsf_add_pool(tlsf_pool pool, void* memory, size_t bytes)
{
    static_assert(kAddedPoolOverhead == 2 * kSizeWord);
    const size_t rounded = bytes & ~(kAlign - 1);
    if (!pool || reinterpret_cast<uintptr_t>(memory) % kAlign) {
        printf("tlsf_add_pool: Memory must be aligned to %zu bytes.\n", kAlign);
        return false;
    }
    if (rounded < kMinAddedPoolSize || rounded > kMaxAddedPoolSize) {
        printf("tlsf_add_pool: Pool size must be between %zu and %zu bytes.\n", kMinAddedPoolSize, kMaxAddedPoolSize);
        return false;
    }
    // The first block's back link would lie before the region; it is never read, since nothing
    // before the block is ever free.
    Block* block = reinterpret_cast<Block*>(static_cast<char*>(memory) - sizeof(Block*));
    block->size = (rounded - kAddedPoolOverhead) | kFreeBit;
    InsertFree(ControlOf(pool), block);
    Block* sentinel = LinkNext(block);
    sentinel->size = kPrevFreeBit;
    return true;
}

void* tlsf_malloc(tlsf_pool pool, size_t bytes)
{
    if (!pool || bytes == 0 || bytes >= kMaxRequest)
        return nullptr;
    Control* control = ControlOf(pool);
    const size_t size = AdjustRequest(bytes);
    int first, second;
    MapSearch(size, first, second);
    Block* block = FindSuitable(control, first, second);
    if (!block || block == &s_nullBlock)
        return nullptr;
    // Unlisting comes first, while the size still names the right list; trimming comes last
    // because it shortens the block.
    RemoveFree(control, block);
    MarkUsed(block);
    TrimUsed(control, block, size);
    return PayloadOf(block);
}

void tlsf_free(tlsf_pool pool, void* pointer)
{
    if (!pool || !pointer)
        return;
    Control* control = ControlOf(pool);
    Block* block = BlockOf(pointer);
    // Marking first sets the successor's flag and back link. If the previous block then absorbs
    // this one, LinkNext points that back link at the merged block.
    MarkFree(block);
    if (IsPrevFree(block)) {
        Block* prev = block->prevPhys;
        RemoveFree(control, prev);
        SetSize(prev, SizeOf(prev) + SizeOf(block) + kSizeWord);
        LinkNext(prev);
        block = prev;
    }
    InsertFree(control, MergeNextIfFree(control, block));
}

void* tlsf_realloc(tlsf_pool pool, void* pointer, size_t bytes)
{
    if (!pointer)
        return tlsf_malloc(pool, bytes);
    if (bytes == 0) {
        tlsf_free(pool, pointer);
        return nullptr;
    }
    if (!pool || bytes >= kMaxRequest)
        return nullptr;
    Control* control = ControlOf(pool);
    Block* block = BlockOf(pointer);
    Block* next = NextOf(block);
    const size_t current = SizeOf(block);
    const size_t size = AdjustRequest(bytes);
    // Growing in place also gains the neighbour's size word: 40 beside a free 64 can reach 112.
    // Otherwise the data moves, and the old block is freed only once the new one exists.
    if (size > current && (!IsFree(next) || size > current + SizeOf(next) + kSizeWord)) {
        void* moved = tlsf_malloc(pool, bytes);
        if (moved) {
            memcpy(moved, pointer, std::min(current, bytes));
            tlsf_free(pool, pointer);
        }
        return moved;
    }
    if (size > current) {
        // The neighbour is unlisted while its header is intact. MarkUsed then clears the
        // previous-free flag that the block beyond still carries, and the trim below returns any
        // excess.
        RemoveFree(control, next);
        SetSize(block, current + SizeOf(next) + kSizeWord);
        LinkNext(block);
        MarkUsed(block);
    }
    TrimUsed(control, block, size);
    return pointer;
}

size_t tlsf_block_size(const void* pointer)
{
    return pointer ? SizeOf(BlockOf(pointer)) : 0;
}

void tlsf_walk_heap(tlsf_walker walker, tlsf_pool pool, void* user)
{
    if (!pool)
        return;
    // Covers the first region only, as its sentinel ends the walk. The block's size is read again
    // after the visit, so a walker must not free or resize the block it is given.
    for (Block* block = FirstBlock(pool); SizeOf(block) != 0; block = NextOf(block)) {
        if (walker)
            walker(PayloadOf(block), SizeOf(block), !IsFree(block), user);
        else
            printf("\t%p %s size: %zx\n", PayloadOf(block), IsFree(block) ? "free" : "used", SizeOf(block));
    }
}

namespace KSL {

// While this is null, TlsfRealloc returns null for every call.
tlsf_pool g_pScriptPool = nullptr;

void* TlsfRealloc(void* pointer, size_t bytes)
{
    return tlsf_realloc(g_pScriptPool, pointer, bytes);
}

} // namespace KSL

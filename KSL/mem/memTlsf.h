#pragma once
#include <cstddef>
#include <cstdint>

// Two-Level Segregated Fit pool over caller-supplied regions: constant-time allocation and
// freeing with little fragmentation. The pool's control structure sits at the start of the region.
// A pool takes no lock; its owner serialises every call.
//
// Parameters of this 64-bit build: sizes and returned pointers are aligned to 8 bytes, a used block
// costs one 8-byte size word, the smallest payload is 24 bytes (a free block stores two list links
// in it and its successor's back link overlaps its last 8 bytes), and requests stay below 1 GB.
namespace tlsf {

constexpr size_t kAlign = 8;
constexpr size_t kMinPayload = 24;
constexpr size_t kMaxRequest = size_t(1) << 30;
constexpr size_t kSecondLevelCount = 32;
constexpr size_t kFirstLevelCount = 23; // classes of 2^8 ... 2^30 bytes; class 0 is linear below 256
constexpr size_t kSmallBlockSize = 256;
constexpr size_t kControlSize = 5984;  // 32-bit first-level bitmap, 23 second-level bitmaps, 23 x 32 heads
constexpr size_t kPoolOverhead = 6000; // control, first block's size word, end sentinel's size word
constexpr size_t kMinPoolSize = kPoolOverhead + kMinPayload;
constexpr size_t kMaxPoolSize = kPoolOverhead + kMaxRequest;
constexpr size_t kAddedPoolOverhead = 16; // a further region's first size word and end sentinel
constexpr size_t kMinAddedPoolSize = kAddedPoolOverhead + kMinPayload;
constexpr size_t kMaxAddedPoolSize = kAddedPoolOverhead + kMaxRequest - kAlign;

} // namespace tlsf

using tlsf_pool = void*;
using tlsf_walker = void (*)(void* payload, size_t size, int used, void* user);

// Returns the pool handle (the region's address), or null with a message on the standard output when
// the size is outside kMinPoolSize ... kMaxPoolSize or the region is not 8-byte aligned.
tlsf_pool tlsf_create(void* memory, size_t bytes);
// Lets a pool also allocate from a further region, which costs two size words and no control
// structure. Blocks of different regions never merge. False, with a message on the standard output,
// when the region is not 8-byte aligned or its size is outside kMinAddedPoolSize ... kMaxAddedPoolSize.
bool tlsf_add_pool(tlsf_pool pool, void* memory, size_t bytes);
void* tlsf_malloc(tlsf_pool pool, size_t bytes);
void tlsf_free(tlsf_pool pool, void* pointer);
// Grows in place into a free neighbour when it can, else moves; trims in place when shrinking.
// Null with the block untouched when no room is left.
void* tlsf_realloc(tlsf_pool pool, void* pointer, size_t bytes);
// Payload size of a block handed out by the pool.
size_t tlsf_block_size(const void* pointer);
// Visits every block up to the end sentinel; a null visitor prints them to the standard output.
void tlsf_walk_heap(tlsf_walker walker, tlsf_pool pool, void* user);

namespace KSL {

// The script state's pool, set by the scripting layer when it creates the pool.
extern tlsf_pool g_pScriptPool;

// Reallocation in the script state's pool: a null pointer allocates, a size of 0 frees.
void* TlsfRealloc(void* pointer, size_t bytes);

} // namespace KSL

/*
 * Maps a block's bytes onto a bounded list of extents in the outer block, and moves extents when
 * the block grows. m_allocated is the sum of the extent lengths and m_size the bytes in use; the
 * difference, the slack, lies at the end of the last extent, so the earlier ones are full.
 * Transfer depends on that for both Read and Write. SetSize changes the extents in memory, and
 * FlushExtents trims the slack and stores them in the table. FAT is itself a Block whose bytes are
 * the table records, with its own extents kept in the pool header.
 */
#include "KSL/pack/fsPoolBlock.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsLittleEndian.h"
#include "KSL/pack/fsPoolSpans.h"

#include <algorithm>
#include <cstring>

namespace KSL {

using Debug::SetThreadError;
using Pool::Extent;
using Pool::kGrowthSlack;

namespace {
constexpr uint64_t kMaxLength = 0xFFFFFFFFull;

const char* Overflow()
{
    return SetThreadError(Error::PoolError, "overflow");
}
} // namespace

CBlockPool::Block::Block(CBlockPool* pool, uint32_t handle, bool holdsPool)
    : m_pool(pool), m_handle(handle), m_holdsPool(holdsPool), m_extents(pool->m_header.slots, Extent{0, 0})
{
    if (m_holdsPool)
        m_pool->AddRef();
}

CBlockPool::Block::~Block()
{
    // Unlinking comes first so that OpenBlock no longer finds the block, and Release last because
    // it may destroy the pool that FlushExtents writes to.
    if (m_holdsPool)
        m_pool->Unlink(this);
    if (const char* error = FlushExtents()) {
        KSL_TRACE_ERROR();
        m_pool->KeepFlushError(error);
    }
    if (m_holdsPool)
        m_pool->Release();
}

IBlock* CBlockPool::Block::Outer() const
{
    return m_pool->m_outer.Get();
}

CBlockPool::SpanList& CBlockPool::Block::Spans() const
{
    return *m_pool->m_spans;
}

// Needs the span list, which gives the outer size, and accepts an all-zero record as an empty
// block with a count of 0.
const char* CBlockPool::Block::ParseRecord(CBlockPool& pool, const uint8_t* bytes, ParsedRecord& record)
{
    const uint32_t slots = pool.m_header.slots;
    const uint32_t first = LE::Load32(bytes), firstLength = LE::Load32(bytes + 4);
    if ((first == 0) != (firstLength == 0))
        return SetThreadError(Error::PoolError, "invalid handle");
    const uint32_t headerSize = Pool::HeaderSize(slots);
    const uint64_t outerSize = pool.m_spans->OuterSize();
    record.extents.assign(slots, Extent{0, 0});
    record.count = 0;
    uint64_t length = 0;
    bool ended = false;
    for (uint32_t i = 0; i < slots; ++i) {
        const Extent extent{LE::Load32(bytes + 8 * i), LE::Load32(bytes + 8 * i + 4)};
        // The first empty slot ends the list; it and every slot after it are zero.
        if (ended || extent.length == 0) {
            if (extent.offset != 0 || extent.length != 0)
                return SetThreadError(Error::PoolError, "block record has extents after its end");
            ended = true;
            continue;
        }
        if (extent.offset < headerSize || uint64_t(extent.offset) + extent.length > outerSize)
            return SetThreadError(Error::PoolError, "block record lies outside the pool");
        record.extents[i] = extent;
        ++record.count;
        length += extent.length;
    }
    if (length > kMaxLength)
        return SetThreadError(Error::PoolError, "block record lies outside the pool");
    record.length = uint32_t(length);
    return nullptr;
}

// A record stores no separate size: the sum of its extents is the size, which holds because the
// slack is released before a record is stored.
void CBlockPool::Block::Adopt(ParsedRecord&& record)
{
    m_extents = std::move(record.extents);
    m_count = record.count;
    m_size = m_allocated = record.length;
}

// Unused slots are written too; they have to be zero, as ParseRecord refuses anything after the
// first empty one.
void CBlockPool::Block::StoreRecord(uint8_t* bytes) const
{
    for (size_t i = 0; i < m_extents.size(); ++i) {
        LE::Store32(bytes + 8 * i, m_extents[i].offset);
        LE::Store32(bytes + 8 * i + 4, m_extents[i].length);
    }
}

template <class TransferPiece>
const char* CBlockPool::Block::Transfer(uint32_t offset, uint32_t length, TransferPiece&& piece)
{
    if (offset > m_size || length > m_size - offset)
        return SetThreadError(Error::PoolError, "block boundaries check");
    // With extents of 100 and 50 bytes, a read of 20 bytes at 90 takes 10 bytes at 90 of the first
    // and 10 at 0 of the second; one at 120 starts at 20 of the second.
    uint32_t index = 0, position = offset;
    while (index < m_count && position >= m_extents[index].length)
        position -= m_extents[index++].length;
    for (uint32_t done = 0; done < length; ++index, position = 0) {
        const uint32_t pieceLength = std::min(length - done, m_extents[index].length - position);
        if (const char* error = piece(m_extents[index].offset + position, done, pieceLength))
            return error;
        done += pieceLength;
    }
    return nullptr;
}

const char* CBlockPool::Block::Read(uint32_t offset, void* buffer, uint32_t length)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    return Transfer(offset, length,
                    [&](uint32_t at, uint32_t done, uint32_t piece) { return Outer()->Read(at, bytes + done, piece); });
}

const char* CBlockPool::Block::Write(uint32_t offset, const void* buffer, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return Transfer(offset, length, [&](uint32_t at, uint32_t done, uint32_t piece) {
        return Outer()->Write(at, bytes + done, piece);
    });
}

void* CBlockPool::Block::GetMemory()
{
    if (m_count != 1)
        return nullptr;
    auto* base = static_cast<uint8_t*>(Outer()->GetMemory());
    return base ? base + m_extents[0].offset : nullptr;
}

const char* CBlockPool::Block::Flush()
{
    return FlushExtents();
}

const char* CBlockPool::Block::FlushExtents()
{
    if (!m_dirty)
        return nullptr;
    if (const char* error = ReleaseSlack())
        return error;
    // The table's block has handle 0; FAT::Flush stores its extents in the header instead.
    if (m_handle != 0) {
        StoreRecord(m_pool->m_table->Record(m_handle));
        m_pool->m_table->MarkDirty();
    }
    m_dirty = false;
    return nullptr;
}

const char* CBlockPool::Block::ReleaseSlack()
{
    if (m_count == 0 || m_allocated <= m_size)
        return nullptr;
    const uint32_t slack = Slack();
    if (const char* error = Spans().FreeSpan(Last().offset + Last().length - slack, slack))
        return error;
    Last().length -= slack;
    m_allocated = m_size;
    return nullptr;
}

// Closes the gap and zeroes the slot left over. m_allocated is left to the callers, which have
// joined the extent's bytes to a neighbour.
void CBlockPool::Block::RemoveExtent(uint32_t index)
{
    std::copy(m_extents.begin() + index + 1, m_extents.begin() + m_count, m_extents.begin() + index);
    m_extents[--m_count] = Extent{0, 0};
    m_dirty = true;
}

const char* CBlockPool::Block::SetSize(uint32_t newSize)
{
    if (newSize == m_size)
        return nullptr;
    m_dirty = true;

    if (newSize <= m_allocated) {
        // Extents wholly past the new size go. From 4000 and 3000 bytes, a size of 3500 leaves
        // 3500 spare, so the second is freed and the first stays with 500 of slack. A size of 0
        // frees them all.
        while (m_count > 0 && Last().length <= m_allocated - newSize) {
            if (const char* error = Spans().FreeSpan(Last().offset, Last().length))
                return error;
            m_allocated -= Last().length;
            m_extents[--m_count] = Extent{0, 0};
        }
        // Keep at most one growth slack so that shrinking a large block gives its space back.
        if (m_allocated - newSize > 2 * kGrowthSlack) {
            // For 4000 allocated and a size of 500, 2476 bytes are cut, which leaves 1524, the
            // size plus one slack.
            const uint32_t cut = m_allocated - kGrowthSlack - newSize;
            if (const char* error = Spans().FreeSpan(Last().offset + Last().length - cut, cut))
                return error;
            Last().length -= cut;
            m_allocated -= cut;
        }
        m_size = newSize;
        return nullptr;
    }

    // Growth tries the cheapest way first: extend the last extent, then use a free slot, then
    // merge extents to free a slot, and at last copy the last extent to a larger span.
    bool done = false;
    if (const char* error = ExtendInPlace(newSize, done); error || done)
        return error;
    if (m_count < m_extents.size())
        return AppendExtent(newSize);
    bool merged = false;
    // The limit is the number of bytes RelocateLast would copy, so a merge is done just when it
    // copies no more.
    if (const char* error = DefragmentStep(Last().length - Slack(), merged))
        return error;
    if (!merged)
        return RelocateLast(newSize);
    if (const char* error = ExtendInPlace(newSize, done); error || done)
        return error;
    return AppendExtent(newSize);
}

// Claims the space right behind the last extent; done stays false when there is too little.
// newSize has to exceed m_allocated.
const char* CBlockPool::Block::ExtendInPlace(uint32_t newSize, bool& done)
{
    done = false;
    if (m_count == 0)
        return nullptr;
    const uint32_t end = Last().offset + Last().length;
    uint32_t room;
    if (const char* error = Spans().FreeRoomAt(end, room))
        return error;
    const bool unlimited = room == SpanList::kUnlimited;
    if (!unlimited && uint64_t(m_allocated) + room < newSize)
        return nullptr;
    // With 3000 allocated, a new size of 5000 and 2500 bytes of room, the wish is 3024 and the
    // claim 2500, which leaves a slack of 500.
    uint64_t claim = uint64_t(newSize) - m_allocated + kGrowthSlack;
    if (!unlimited)
        claim = std::min<uint64_t>(claim, room);
    if (m_allocated + claim > kMaxLength)
        return Overflow();
    bool claimed = false;
    if (const char* error = Spans().ClaimSpan(end, uint32_t(claim), claimed); error || !claimed)
        return error;
    Last().length += uint32_t(claim);
    m_allocated += uint32_t(claim);
    m_size = newSize;
    done = true;
    return nullptr;
}

const char* CBlockPool::Block::AppendExtent(uint32_t newSize)
{
    // The last extent stops being the last, so its slack has to go or Transfer would count it as
    // data. m_allocated equals m_size from here on.
    if (const char* error = ReleaseSlack())
        return error;
    const uint64_t length = uint64_t(newSize) - m_size + kGrowthSlack;
    if (m_allocated + length > kMaxLength)
        return Overflow();
    uint32_t offset;
    if (const char* error = Spans().NewSpan(uint32_t(length), offset))
        return error;
    m_extents[m_count++] = Extent{offset, uint32_t(length)};
    m_size = newSize;
    m_allocated = newSize + kGrowthSlack;
    return nullptr;
}

const char* CBlockPool::Block::RelocateLast(uint32_t newSize)
{
    const uint64_t others = m_allocated - Last().length;
    const uint64_t length = uint64_t(newSize) - others + kGrowthSlack;
    if (others + length > kMaxLength)
        return Overflow();
    const uint32_t used = Last().length - Slack();
    uint32_t offset;
    if (const char* error = Spans().NewSpan(uint32_t(length), offset))
        return error;
    // Just the used bytes are copied. The old span is freed last, so a failed copy leaves the
    // extents as they were.
    if (const char* error = Outer()->Move(offset, Last().offset, used)) {
        Spans().FreeSpan(offset, uint32_t(length));
        return error;
    }
    const Extent old = Last();
    Last() = Extent{offset, uint32_t(length)};
    m_size = newSize;
    m_allocated = newSize + kGrowthSlack;
    return Spans().FreeSpan(old.offset, old.length);
}

// Frees one slot by joining two neighbours at a low copying cost. threshold caps the bytes to
// copy; merged stays false when no join within it succeeds.
const char* CBlockPool::Block::DefragmentStep(uint32_t threshold, bool& merged)
{
    merged = false;
    if (m_count < 2)
        return nullptr;

    // The smallest adjacent pair that leaves the last extent alone, to be copied elsewhere whole
    // when no single piece can be moved next to a neighbour.
    int bestPair = -1;
    for (uint32_t i = 0; i + 1 < m_count - 1; ++i) {
        const uint64_t sum = uint64_t(m_extents[i].length) + m_extents[i + 1].length;
        if (sum < threshold) {
            // The cap drops to the best pair's sum. Lengths of 300, 200 and 900 with a last extent
            // using 1000 and a cap of 1000 give pair 0 with 500, leaving 200 and 300 as
            // candidates, tried in that order.
            threshold = uint32_t(sum);
            bestPair = int(i);
        }
    }

    struct Candidate {
        uint32_t index;
        uint32_t used;
    };
    std::vector<Candidate> candidates;
    for (uint32_t i = 0; i + 1 < m_count; ++i)
        if (m_extents[i].length <= threshold)
            candidates.push_back({i, m_extents[i].length});
    if (const uint32_t lastUsed = Last().length - Slack(); lastUsed <= threshold)
        candidates.push_back({m_count - 1, lastUsed});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.used < b.used; });

    for (const Candidate& candidate : candidates) {
        bool moved = false;
        if (candidate.index > 0) {
            if (const char* error = SlideDown(candidate.index, candidate.used, moved))
                return error;
        }
        if (!moved && candidate.index + 1 < m_count) {
            if (const char* error = MoveUp(candidate.index, candidate.used, moved))
                return error;
        }
        if (moved) {
            merged = true;
            return nullptr;
        }
    }
    if (bestPair < 0)
        return nullptr;
    merged = true;
    return MergePairElsewhere(uint32_t(bestPair));
}

const char* CBlockPool::Block::SlideDown(uint32_t index, uint32_t used, bool& moved)
{
    const Extent current = m_extents[index];
    Extent& previous = m_extents[index - 1];
    const uint32_t target = previous.offset + previous.length;
    // Pieces that already touch need no copy; a claim of the zero-byte gap between them would fail.
    if (current.offset != target) {
        uint32_t claim = used;
        // With the previous extent ending at 1000 and 300 used bytes at 1100, the gap of 100 is
        // claimed; the other 200 land in the extent's own old place, so source and target overlap.
        if (current.offset > target && current.offset - target < claim)
            claim = current.offset - target;
        bool claimed = false;
        if (const char* error = Spans().ClaimSpan(target, claim, claimed); error || !claimed)
            return error;
        if (const char* error = Outer()->Move(target, current.offset, used)) {
            Spans().FreeSpan(target, claim);
            return error;
        }
    }
    // What the moved bytes do not cover of the old place (its slack included) becomes free.
    const uint64_t currentEnd = uint64_t(current.offset) + current.length;
    uint64_t freeFrom = current.offset;
    // An extent of 350 bytes from that example ends at 1450 and its bytes now at 1300, so 150 are
    // freed. One that lay below the target is freed whole.
    if (current.offset >= target)
        freeFrom = std::max<uint64_t>(current.offset, uint64_t(target) + used);
    if (freeFrom < currentEnd) {
        if (const char* error = Spans().FreeSpan(uint32_t(freeFrom), uint32_t(currentEnd - freeFrom)))
            return error;
    }
    previous.length += used;
    m_allocated -= current.length - used;
    RemoveExtent(index);
    moved = true;
    return nullptr;
}

// Puts an extent's bytes directly before the next extent. The last extent does not come here, so
// there is no slack to drop and m_allocated stays as it is.
const char* CBlockPool::Block::MoveUp(uint32_t index, uint32_t used, bool& moved)
{
    const Extent current = m_extents[index];
    const Extent next = m_extents[index + 1];
    if (used > next.offset)
        return nullptr;
    const uint32_t target = next.offset - used;
    if (target != current.offset) {
        bool claimed = false;
        if (const char* error = Spans().ClaimSpan(target, used, claimed); error || !claimed)
            return error;
        if (Outer()->Move(target, current.offset, used)) {
            Spans().FreeSpan(target, used);
            return nullptr;
        }
    }
    m_extents[index] = Extent{target, used + next.length};
    RemoveExtent(index + 1);
    moved = true;
    if (target == current.offset)
        return nullptr;
    return Spans().FreeSpan(current.offset, current.length);
}

// Copies two neighbours in the list into one new span. Neither is the last, so both are full, and
// their sum is below the 32-bit threshold. The old spans are freed after both copies have
// succeeded.
const char* CBlockPool::Block::MergePairElsewhere(uint32_t index)
{
    const Extent first = m_extents[index];
    const Extent second = m_extents[index + 1];
    const uint32_t length = first.length + second.length;
    uint32_t offset;
    if (const char* error = Spans().NewSpan(length, offset))
        return error;
    const char* error = Outer()->Move(offset, first.offset, first.length);
    if (!error)
        error = Outer()->Move(offset + first.length, second.offset, second.length);
    if (error) {
        Spans().FreeSpan(offset, length);
        return error;
    }
    m_extents[index] = Extent{offset, length};
    RemoveExtent(index + 1);
    if (const char* freeError = Spans().FreeSpan(first.offset, first.length))
        return freeError;
    return Spans().FreeSpan(second.offset, second.length);
}

// No reference is taken on the pool, as the pool holds the table and the two would keep each other
// alive.
CBlockPool::FAT::FAT(CBlockPool* pool) : Block(pool, 0, false) {}

CBlockPool::FAT::~FAT()
{
    // Flushed here because the base destructor stores extents but knows nothing of m_table.
    if (Flush())
        KSL_TRACE_ERROR();
}

uint32_t CBlockPool::FAT::RecordSize() const
{
    return 8 * Owner()->m_header.slots;
}

uint32_t CBlockPool::FAT::RecordCount() const
{
    return uint32_t(m_table.size() / RecordSize());
}

// Adds a zeroed record, which reads as an empty block, in memory only. The vector may reallocate,
// so pointers into it end here.
void CBlockPool::FAT::Grow()
{
    m_table.resize(m_table.size() + RecordSize(), 0);
    m_tableDirty = true;
}

const char* CBlockPool::FAT::Load(const uint8_t* bytes)
{
    ParsedRecord record;
    if (const char* error = ParseRecord(*Owner(), bytes, record))
        return error;
    if (record.length % RecordSize() != 0)
        return Debug::SetThreadErrorF(Error::InvalidFormat, "allocation table of %u bytes holds no whole records",
                                      record.length);
    Adopt(std::move(record));
    m_table.resize(GetSize());
    return Read(0, m_table.data(), GetSize());
}

const char* CBlockPool::FAT::Flush()
{
    if (!m_tableDirty)
        return nullptr;
    const auto size = uint32_t(m_table.size());
    // SetSize can move the table's extents, so they are stored after it and after the slack is
    // gone.
    if (const char* error = SetSize(size))
        return error;
    if (const char* error = Write(0, m_table.data(), size))
        return error;
    m_tableDirty = false;
    if (const char* error = FlushExtents())
        return error;
    std::vector<uint8_t> extents(RecordSize());
    StoreRecord(extents.data());
    if (const char* error = Owner()->m_outer->Write(Pool::kFixedHeaderSize, extents.data(), RecordSize()))
        return error;
    if (Owner()->m_header.firstFreeHandle != m_firstFree) {
        Owner()->m_header.firstFreeHandle = m_firstFree;
        Owner()->m_headerDirty = true;
    }
    return nullptr;
}

} // namespace KSL

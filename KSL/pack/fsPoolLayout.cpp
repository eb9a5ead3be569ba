// What a reader can check of a pool when it opens it. The format stores no checksum, but its parts
// must tile the outer block: every byte belongs to exactly one of the header, an extent of a block
// (the allocation table's included), a free span or the stored free-span list. Each handle's record
// is either a block or a deleted handle, the deleted handles form one chain, and the root handle
// names a block. A damaged header, table or span list rarely keeps all of that true.
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsLittleEndian.h"
#include "KSL/pack/fsPool.h"
#include "KSL/pack/fsPoolBlock.h"
#include "KSL/pack/fsPoolSpans.h"

#include <algorithm>

namespace KSL {

using Debug::SetThreadErrorF;
using Pool::Extent;

namespace {

// {next free handle, 0} and zeros: the record of a deleted handle.
bool IsDeletedRecord(const uint8_t* bytes, uint32_t size)
{
    if (LE::Load32(bytes) == 0 || LE::Load32(bytes + 4) != 0)
        return false;
    return std::all_of(bytes + 8, bytes + size, [](uint8_t b) { return b == 0; });
}

const char* Damaged(const char* what, uint32_t value)
{
    return SetThreadErrorF(Error::InvalidFormat, "damaged pool: %s %u", what, value);
}

} // namespace

const char* CBlockPool::CheckLayout(const uint8_t* tableRecord)
{
    FAT& table = *m_table;
    const uint32_t count = HandleCount();
    std::vector<Extent> parts{{0, m_header.headerSize}};
    auto addExtents = [&](const Block::ParsedRecord& record) {
        parts.insert(parts.end(), record.extents.begin(), record.extents.begin() + record.count);
    };
    Block::ParsedRecord record;
    if (const char* error = Block::ParseRecord(*this, tableRecord, record))
        return error;
    addExtents(record);

    std::vector<bool> deleted(size_t(count) + 1, false);
    for (uint32_t handle = 1; handle <= count; ++handle) {
        const uint8_t* bytes = table.Record(handle);
        if (IsDeletedRecord(bytes, table.RecordSize())) {
            deleted[handle] = true;
            continue;
        }
        if (Block::ParseRecord(*this, bytes, record))
            return Damaged("record of handle", handle);
        addExtents(record);
    }
    // Each deleted handle once on the chain, which ends in "none"; a visited handle is crossed off,
    // so a chain that loops meets it again and fails.
    for (uint32_t handle = table.m_firstFree; handle != Pool::kNone; handle = LE::Load32(table.Record(handle))) {
        if (handle == 0 || handle > count || !deleted[handle])
            return Damaged("chain of deleted handles reaches", handle);
        deleted[handle] = false;
    }
    const auto stray = std::find(deleted.begin(), deleted.end(), true);
    if (stray != deleted.end())
        return Damaged("deleted handle off the chain", uint32_t(stray - deleted.begin()));
    const uint32_t root = m_header.rootHandle;
    if (root > count || (root != 0 && IsDeletedRecord(table.Record(root), table.RecordSize())))
        return Damaged("root handle", root);

    std::vector<Extent> spans;
    uint32_t usedEnd;
    if (const char* error = m_spans->ReadStored(spans, usedEnd))
        return error;
    // The stored list lies in a free span (which stays free) or after the used end.
    if (m_header.spanListCount != 0) {
        const Extent list{m_header.spanListOffset, 8 * m_header.spanListCount};
        const bool inFreeSpan = std::any_of(spans.begin(), spans.end(), [&](const Extent& span) {
            return list.offset >= span.offset &&
                   uint64_t(list.offset) + list.length <= uint64_t(span.offset) + span.length;
        });
        if (!inFreeSpan)
            parts.push_back(list);
    }
    parts.insert(parts.end(), spans.begin(), spans.end());
    std::sort(parts.begin(), parts.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    uint64_t end = 0;
    for (const Extent& part : parts) {
        if (part.offset != end)
            return Damaged(part.offset < end ? "parts overlap at byte" : "unaccounted bytes at", uint32_t(end));
        end += part.length;
    }
    if (end != m_outer->GetSize())
        return Damaged("unaccounted bytes at", uint32_t(end));
    return nullptr;
}

} // namespace KSL

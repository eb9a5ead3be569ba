/*
 * Decodes, checks and edits the run of entries that makes up one pack directory. Load fills the
 * run from the store or through ReadBlock, which refuses a damaged one, so Find, Add and Remove
 * can walk it without checking again. Add and Remove edit the run in place, keep the entry count
 * and a built index in step, and mark the directory changed. WriteBack, called directly or by the
 * destructor, puts the whole run into its block.
 */
#include "KSL/pack/fsPackDir.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsLittleEndian.h"
#include "KSL/pack/fsPackDirStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace KSL {

using PackDir::Entry;
using PackDir::kEntryHeader;

bool PackDir::EntryAt(const std::vector<uint8_t>& run, size_t offset, Entry& entry)
{
    // Only the ten header bytes are checked here; ReadBlock checks through End() that the name
    // fits as well.
    if (offset + kEntryHeader > run.size())
        return false;
    const uint8_t* bytes = run.data() + offset;
    entry.offset = offset;
    entry.handle = LE::Load32(bytes);
    entry.attributes = LE::Load32(bytes + 4);
    // A view into the run, valid only until the run is next changed.
    entry.name = std::string_view(reinterpret_cast<const char*>(bytes + kEntryHeader), LE::Load16(bytes + 8));
    return true;
}

namespace {
// Names fold A-Z alone, whatever the locale says of other bytes.
uint8_t FoldAscii(char c)
{
    return uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Orders names as their folded bytes compare.
bool LowerNameLess(std::string_view a, std::string_view b)
{
    // Names that SameName calls equal sort next to each other, which the search for twins needs.
    // When one name begins the other, the shorter comes first.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return FoldAscii(a[i]) < FoldAscii(b[i]);
    return a.size() < b.size();
}
} // namespace

bool PackDir::SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

bool PackDir::IsAtOrBelow(std::string_view path, std::string_view prefix)
{
    // "A/B/c" lies below "a/b", but "a/bc" does not, as the character after the prefix is 'c' and
    // not '/'.
    return prefix.empty() || (path.size() >= prefix.size() && SameName(path.substr(0, prefix.size()), prefix) &&
                              (path.size() == prefix.size() || path[prefix.size()] == '/'));
}

CPackFS::CDir::CDir(RCPtr<IPool> pool, uint32_t handle, std::string path, PackDirStore& store)
    : m_pool(std::move(pool)), m_store(store), m_handle(handle), m_path(std::move(path))
{}

CPackFS::CDir::~CDir()
{
    // A destructor can return no error, so a failed write is only traced; call WriteBack first
    // where the result matters.
    if (WriteBack())
        KSL_TRACE_ERROR();
}

const char* CPackFS::CDir::Load()
{
    // Entries from the store passed the checks when they were first read, so they are taken as
    // they are.
    if (m_store.Take(m_handle, m_contents))
        return nullptr;
    return ReadBlock();
}

const char* CPackFS::CDir::ReadBlock()
{
    m_contents.run.clear();
    m_contents.index.Clear();
    m_contents.entryCount = 0;
    // No block belongs to handle 0, so the directory is simply empty.
    if (m_handle == 0)
        return nullptr;
    RCPtr<IBlock> block;
    if (const char* error = m_pool->OpenBlock(block, m_handle))
        return error;
    m_contents.run.resize(block->GetSize());
    if (const char* error = block->Read(0, m_contents.run.data(), uint32_t(m_contents.run.size()))) {
        m_contents.run.clear();
        return error;
    }
    // Every entry must lie inside the run, so that lookups never read past it, and be one that a
    // writer can make: a block of its own, a name without '/' or NUL, no two names alike.
    // The names are views into the run; a small folder checks them without allocating.
    std::array<std::string_view, 32> fewNames;
    std::vector<std::string_view> manyNames;
    for (size_t offset = 0; offset < m_contents.run.size();) {
        // The order of the tests matters: End() must be inside the run before the bytes of the
        // name are looked at.
        Entry entry;
        if (!PackDir::EntryAt(m_contents.run, offset, entry) || entry.End() > m_contents.run.size() ||
            entry.name.empty() || entry.name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
            entry.handle == 0 || entry.handle == m_handle) {
            m_contents.run.clear();
            return Debug::SetThreadErrorF(Error::InvalidFormat, "damaged directory \"%s\" at byte %zu", m_path.c_str(),
                                          offset);
        }
        if (m_contents.entryCount < fewNames.size()) {
            fewNames[m_contents.entryCount] = entry.name;
        } else {
            // The 33rd entry moves the check to the vector, which first takes over the 32 names
            // gathered so far.
            if (manyNames.empty())
                manyNames.assign(fewNames.begin(), fewNames.end());
            manyNames.push_back(entry.name);
        }
        // An accepted entry has at least 11 bytes, so the loop always moves on, and it ends
        // exactly where the last entry does.
        offset = entry.End();
        ++m_contents.entryCount;
    }
    const std::span<std::string_view> names =
        manyNames.empty() ? std::span(fewNames.data(), m_contents.entryCount) : std::span(manyNames);
    // Only the views are sorted; the entries keep their order in the run.
    std::sort(names.begin(), names.end(), LowerNameLess);
    const auto twin = std::adjacent_find(names.begin(), names.end(), PackDir::SameName);
    if (twin != names.end()) {
        // Copied before the run is cleared, since the view points into it.
        const std::string twinName = ToLower(std::string(*twin));
        m_contents.run.clear();
        return Debug::SetThreadErrorF(Error::InvalidFormat, "damaged directory \"%s\": two entries are named \"%s\"",
                                      m_path.c_str(), twinName.c_str());
    }
    return nullptr;
}

const char* CPackFS::CDir::WriteBack()
{
    if (!m_dirty)
        return nullptr;
    RCPtr<IBlock> block;
    if (const char* error = m_pool->OpenBlock(block, m_handle))
        return error;
    // Cuts the block to the new length, so no old entries remain behind a shorter run and an
    // emptied folder gets the size 0 that Delete looks for.
    if (const char* error = block->SetSize(uint32_t(m_contents.run.size())))
        return error;
    if (!m_contents.run.empty()) {
        if (const char* error = block->Write(0, m_contents.run.data(), uint32_t(m_contents.run.size())))
            return error;
    }
    // Reached only when all was written; after an error the directory stays changed and can be
    // written again.
    m_dirty = false;
    // Older entries kept for this handle no longer match the block.
    m_store.Forget(m_handle);
    return nullptr;
}

bool CPackFS::CDir::Find(std::string_view name, Entry& entry) const
{
    // A lookup in a folder of 16 or more entries builds the index once; smaller ones are scanned
    // from the start. Being const, Find relies on the index being mutable and on the caller's
    // lock.
    if (!m_contents.index.IsBuilt() && m_contents.entryCount >= kIndexedFrom)
        m_contents.index.Build(m_contents.run);
    if (m_contents.index.IsBuilt()) {
        const size_t offset = m_contents.index.Find(m_contents.run, name);
        return offset != PackDirIndex::kNone && PackDir::EntryAt(m_contents.run, offset, entry);
    }
    for (size_t offset = 0; PackDir::EntryAt(m_contents.run, offset, entry); offset = entry.End())
        if (PackDir::SameName(entry.name, name))
            return true;
    return false;
}

const char* CPackFS::CDir::CheckName(std::string_view name)
{
    // The name is a piece of the caller's path, so the message shows the path from the name on.
    // A '/' inside a stored name would make the entry unreachable by any path.
    if (name.empty() || name.size() > PackDir::kMaxNameLength || name.find('/') != std::string_view::npos)
        return Debug::SetThreadErrorF(Error::FileSystemError, "invalid name %s or name length %d", name.data(),
                                      int(name.size()));
    return nullptr;
}

// Does not look for a twin: the caller must know that the name is free, or the next ReadBlock
// refuses the directory.
const char* CPackFS::CDir::Add(std::string_view name, uint32_t attributes, uint32_t handle, uint32_t* newHandle)
{
    if (const char* error = CheckName(name))
        return error;
    if (handle == 0) {
        if (const char* error = m_pool->NewHandle(handle))
            return error;
    }
    const size_t at = m_contents.run.size();
    // Name "ab" in an empty run makes 12 bytes: handle at 0, attributes at 4, length 2 at 8, name
    // at 10. The resize may move the run, so `name` must not point into it.
    m_contents.run.resize(at + kEntryHeader + name.size());
    LE::Store32(&m_contents.run[at], handle);
    LE::Store32(&m_contents.run[at + 4], attributes);
    LE::Store16(&m_contents.run[at + 8], uint16_t(name.size()));
    std::memcpy(&m_contents.run[at + kEntryHeader], name.data(), name.size());
    ++m_contents.entryCount;
    if (m_contents.index.IsBuilt())
        m_contents.index.Insert(m_contents.run, at);
    m_dirty = true;
    if (newHandle)
        *newHandle = handle;
    return nullptr;
}

void CPackFS::CDir::Remove(const Entry& entry)
{
    // Must come before the bytes go, while the run and the offsets in the index still agree.
    if (m_contents.index.IsBuilt())
        m_contents.index.Erase(m_contents.run, entry.offset, entry.End() - entry.offset);
    --m_contents.entryCount;
    // Entries behind this one move down by its length, so any Entry found earlier in this
    // directory is stale afterwards.
    m_contents.run.erase(m_contents.run.begin() + ptrdiff_t(entry.offset),
                         m_contents.run.begin() + ptrdiff_t(entry.End()));
    if (m_contents.run.empty())
        m_contents.run.shrink_to_fit();
    m_dirty = true;
}

} // namespace KSL

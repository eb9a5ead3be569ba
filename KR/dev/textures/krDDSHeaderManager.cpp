/*
 * Answers header queries from a map of parsed summaries, with a read of the file's first 128 bytes
 * on a miss. GetHeader looks up the resolved path through FindCached, while AddHeader fills the
 * same map from blocks already in memory. Both have to arrive at the same key for a path, or the
 * cache is missed.
 */
#include "KR/dev/textures/krDDSHeaderManager.h"

#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crText.h"
#include "KSL/io/ioSyncReader.h"

namespace KR {

bool g_bDDSHeaderReadsAllowed = true;

CDDSHeaderManager::CDDSHeaderManager(CTextureLowLevel& table) : m_table(table), m_reader(KSL::CreateSyncReader()) {}

CDDSHeaderManager::~CDDSHeaderManager() = default;

std::optional<DDSHeaderInfo> CDDSHeaderManager::GetHeader(const char* name)
{
    const KSL::StrID path = m_table.ResolvePath(name);
    if (const DDSHeaderInfo* cached = FindCached(path))
        return *cached;
    if (!g_bDDSHeaderReadsAllowed)
        return std::nullopt;
    uint8_t block[kDDSHeaderSize];
    DDSHeaderInfo info;
    if (m_reader->ReadNow(name, 0, kDDSHeaderSize, block) != KSL::IAsyncReader::kDone ||
        !ParseDDSHeader(block, sizeof(block), &info))
        return std::nullopt;
    // Only a parsed header is stored, so a failed read is tried again on the next call.
    m_headers[path] = info;
    return info;
}

const DDSHeaderInfo* CDDSHeaderManager::FindCached(KSL::StrID path) const
{
    const auto found = m_headers.find(path);
    // Map elements do not move, so the pointer survives later insertions.
    return found == m_headers.end() ? nullptr : &found->second;
}

bool CDDSHeaderManager::AddHeader(const void* block, size_t size, const char* path)
{
    DDSHeaderInfo info;
    if (!ParseDDSHeader(block, size, &info))
        return false;
    m_headers[KSL::StrID(KSL::ToLower(path).c_str())] = info;
    return true;
}

} // namespace KR

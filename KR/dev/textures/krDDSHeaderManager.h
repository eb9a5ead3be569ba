#pragma once
// Summaries of the DDS headers met so far, keyed by lower-cased path, filled from the header cache
// files at start so that sizes and formats are known without touching the texture files.
#include "KR/dev/textures/krDDSHeader.h"
#include "KSL/core/crStrID.h"
#include "KSL/io/ioAsyncReader.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace KR {

class CTextureLowLevel;

// Whether a header missing from the cache may be read from its file on the calling thread.
extern bool g_bDDSHeaderReadsAllowed;

class CDDSHeaderManager {
public:
    // `table` resolves names to paths.
    explicit CDDSHeaderManager(CTextureLowLevel& table);
    virtual ~CDDSHeaderManager();

    // The header of the file a name resolves to: from the cache, else (when reads are allowed)
    // read from the file named as given and kept when it is a valid DDS header.
    std::optional<DDSHeaderInfo> GetHeader(const char* name);
    // The cached header of a resolved path, without reading.
    const DDSHeaderInfo* FindCached(KSL::StrID path) const;
    // Keeps the header of a 128-byte block under the lower-cased path, replacing an older one;
    // false (and nothing kept) when the block is not a DDS header.
    bool AddHeader(const void* block, size_t size, const char* path);

    // Every "*.hdrbin" name container of the folder with its ".headers" companion.
    void LoadCacheFolder(const char* folder);
    void LoadCacheFile(const char* containerPath);

private:
    CTextureLowLevel& m_table;
    std::unique_ptr<KSL::IAsyncReader> m_reader;
    std::unordered_map<KSL::StrID, DDSHeaderInfo, KSL::StrIDHash> m_headers;
};

} // namespace KR

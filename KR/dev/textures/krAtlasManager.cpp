/*
 * Maps texture ids to a rectangle inside an atlas page. LoadIndex registers image and page names
 * with the texture table and stores one record per image, in a vector indexed by the image's id.
 * The lookups go through Find, which turns away ids without a page, and then ask the table for the
 * page's texture or size. Clear drops the records together with the table pointer, so no record is
 * left that could lead to a null table.
 */
#include "KR/dev/textures/krAtlasManager.h"

#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/fs/fsGlobal.h"

#include <cstring>
#include <string>

namespace KR {

namespace {
constexpr uint32_t kAtlasMagic = 0x41544c53;
constexpr uint32_t kAtlasVersion = 1;
// Longer names than this are not names of this engine's files; such a record ends the index.
constexpr uint32_t kMaxNameLength = 1023;

// Reads values in sequence from a byte buffer it does not own, which must outlive it. The position
// never passes the end, so the remaining size cannot wrap below zero.
class IndexReader {
public:
    explicit IndexReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool U32(uint32_t& value) { return Take(&value, 4); }
    bool F32(float& value) { return Take(&value, 4); }
    bool Name(std::string& text)
    {
        uint32_t length = 0;
        // U32 has already moved past the length, so the last test compares it with the bytes that
        // follow.
        if (!U32(length) || length > kMaxNameLength || length > m_bytes.size() - m_at)
            return false;
        text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_at), length);
        m_at += length;
        return true;
    }

private:
    bool Take(void* out, size_t n)
    {
        if (n > m_bytes.size() - m_at)
            return false;
        std::memcpy(out, m_bytes.data() + m_at, n);
        m_at += n;
        return true;
    }
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};
// A rectangle's share of a page edge in whole texels; rectangles from damaged files stay in range.
int32_t Texels(float from, float to, int32_t edge)
{
    // An edge from 0.25 to 0.75 on a 512 texel page gives 256; fractions are cut off. Reversed
    // edges and NaN fail the comparison and give 0.
    const double texels = (double(to) - double(from)) * edge;
    return texels > 0 && texels < 2147483647.0 ? int32_t(texels) : 0;
}
} // namespace

void AtlasManager::Clear()
{
    m_records.clear();
    m_records.shrink_to_fit();
    m_table = nullptr;
}

void AtlasManager::LoadIndex(const char* folder, TextureLoadMode mode)
{
    const std::string path = std::string(folder) + "index.bin";
    if (!m_table || !KSL::FS::Exists(path.c_str()))
        return;
    std::vector<uint8_t> bytes;
    if (ReadWholeTextureFile(path.c_str(), bytes))
        return;
    IndexReader reader(bytes);
    uint32_t magic = 0, version = 0;
    if (!reader.U32(magic) || !reader.U32(version) || magic != kAtlasMagic || version != kAtlasVersion)
        return;
    std::string image, page;
    Record record;
    // The order of the reads is the order in the file. A record cut short stops the loop before
    // its body, so it is never half stored.
    while (reader.Name(image) && reader.Name(page) && reader.F32(record.rect.u0) && reader.F32(record.rect.v0) &&
           reader.F32(record.rect.u1) && reader.F32(record.rect.v1)) {
        const TextureId id = m_table->GetOrAddTexture(image.c_str(), mode);
        // Page names are relative to the folder, image names are used as they stand. The caller's
        // mode applies to the image only.
        record.page = m_table->GetOrAddTexture((folder + page).c_str(), TextureLoadMode::Static);
        // Id 7 in an empty vector makes eight records, of which 0 to 6 have no page and are
        // treated as absent.
        if (size_t(id) >= m_records.size())
            m_records.resize(size_t(id) + 1);
        m_records[size_t(id)] = record;
    }
}

const AtlasManager::Record* AtlasManager::Find(TextureId id) const
{
    if (id < 0 || size_t(id) >= m_records.size() || m_records[size_t(id)].page == kNoTexture)
        return nullptr;
    return &m_records[size_t(id)];
}

TextureRect AtlasManager::GetRect(TextureId id) const
{
    const Record* record = Find(id);
    return record ? record->rect : TextureRect{};
}

TextureId AtlasManager::GetPage(TextureId id) const
{
    const Record* record = Find(id);
    return record ? record->page : kNoTexture;
}

plat::GfxTexture* AtlasManager::GetTexture(TextureId id)
{
    const Record* record = Find(id);
    return record ? m_table->GetDeviceTexture(record->page) : nullptr;
}

TextureSize AtlasManager::GetSize(TextureId id)
{
    if (!m_table || !m_table->IsValid(id))
        return {};
    CTextureLowLevel::Entry& entry = m_table->GetEntry(id);
    // Only an entry with nothing known is worked out. If the page itself has no size or level
    // count yet, the entry stays unknown and a later call tries again.
    if (entry.width != 0 || entry.height != 0 || entry.levels != kUnknownLevels)
        return {entry.width, entry.height, entry.levels};
    const Record* record = Find(id);
    if (!record)
        return {};
    const CTextureLowLevel::Entry& page = m_table->GetEntry(record->page);
    entry.width = Texels(record->rect.u0, record->rect.u1, page.width);
    entry.height = Texels(record->rect.v0, record->rect.v1, page.height);
    entry.levels = page.levels;
    return {entry.width, entry.height, entry.levels};
}

void AtlasManager::LoadPages()
{
    // A page shared by several images is asked for once per image.
    for (const Record& record : m_records)
        if (record.page != kNoTexture) {
            m_table->GetDeviceTexture(record.page);
            m_table->GetEntry(record.page);
        }
}

} // namespace KR

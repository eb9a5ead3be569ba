#pragma once
// Images packed into atlas pages: per texture id, the page texture to bind and the image's
// rectangle in it, read from the "index.bin" file of an atlas folder. Called under g_TextureLock.
#include "KR/dev/textures/krTextureTypes.h"
#include "platform/gfx/gfxResources.h"

#include <vector>

namespace KR {

class CTextureLowLevel;

class AtlasManager {
public:
    explicit AtlasManager(CTextureLowLevel* table) : m_table(table) {}

    // Frees the records and forgets the table.
    void Clear();
    // Removes every record.
    void Reset() { m_records.clear(); }
    // Adds the records of "index.bin" in `folder` (which ends with its separator); a missing or
    // malformed file adds nothing more than the records read before the fault.
    void LoadIndex(const char* folder, TextureLoadMode mode);
    TextureRect GetRect(TextureId id) const;
    TextureId GetPage(TextureId id) const;
    plat::GfxTexture* GetTexture(TextureId id);
    // The image's size from its page; stored in the image's entry once known.
    TextureSize GetSize(TextureId id);
    void LoadPages();

private:
    struct Record {
        TextureId page = kNoTexture;
        TextureRect rect;
    };
    const Record* Find(TextureId id) const;

    CTextureLowLevel* m_table;
    std::vector<Record> m_records;
};

} // namespace KR

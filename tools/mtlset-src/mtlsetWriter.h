#pragma once
// Builds the three files of a compiled material set: the name index sorted by name hash, the
// 108-byte records and the texts they refer to by offset.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mtlset {

using Bytes = std::vector<uint8_t>;

// A record before its texts become offsets; an empty text is stored as "none".
struct StoredMaterial {
    std::string name, effect;
    std::string textures[7];
    uint32_t materialFlags = 0, geometryFlags = 0, options = 0xA;
    int32_t opacity = 100, instanceCount = 1;
    uint32_t reserved = 0;
    int32_t scrollPeriod = 0, wind = 0;
    float uOffset = 0.0f, vOffset = 0.0f, uSize = 1.0f, vSize = 1.0f;
    uint8_t noDynamicTextures = 0;
    float requestScale = 1.0f;
};

struct SetFiles {
    Bytes index, records, strings;
};

class SetWriter {
public:
    SetWriter();
    // Adds the record under its name; answers its index.
    uint32_t Add(const StoredMaterial& material);
    // Another name for a record.
    void AddName(const std::string& name, uint32_t record) { m_names.emplace_back(name, record); }
    // The offset of a text in the strings, the text added when new.
    uint32_t Text(const std::string& text);
    SetFiles Build() const;

private:
    std::vector<Bytes> m_records;
    Bytes m_strings;
    std::vector<std::pair<std::string, uint32_t>> m_texts;
    std::vector<std::pair<std::string, uint32_t>> m_names;
};

void Put32(Bytes& bytes, size_t at, uint32_t value);

} // namespace mtlset

/*
 * Collects materials in a SetBuilder and lays them out as three byte buffers: index, records and
 * strings. Add stores a record and its name, Name gives a record a further name, and Text shares
 * equal strings between records. Build only reads what was collected, so it can be called again
 * after more additions.
 */
#pragma once
// Writes compiled material sets: the sorted name index, the records and the strings, as bytes a
// test can damage before writing them out.
#include "KSL/core/crText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace mtltest {

using Bytes = std::vector<uint8_t>;

// Writes little-endian on any host, so 0x0102 becomes 02 01 00 00. The buffer grows with zeros
// when the value would pass its end and never shrinks.
inline void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

inline void PutF(Bytes& bytes, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(bytes, at, bits);
}

// One material as a description names it; empty texts are stored as "none" (-1) except where
// `emptyTextures` asks for an empty text.
struct MaterialSpec {
    std::string name;
    std::string effect;
    std::string textures[7];
    uint32_t materialFlags = 0, geometryFlags = 0;
    uint32_t options = 0xA;
    int32_t opacity = 100, instanceCount = 1;
    uint32_t reserved = 0;
    int32_t scrollPeriod = 0, wind = 0;
    float uv[4] = {0, 0, 1, 1};
    uint8_t noDynamicTextures = 0;
    float requestScale = 1.0f;
};

struct SetFiles {
    Bytes index, records, strings;
};

class SetBuilder {
public:
    // The strings begin with an 8-byte header, which the offsets from Text leave out.
    SetBuilder() : m_strings{'S', 'R', 'T', 'S', 0, 0, 0, 0} {}

    // The record's index.
    uint32_t Add(const MaterialSpec& spec)
    {
        // A record is always 108 bytes; the places not written below, such as 36, 48 and 96, stay
        // zero.
        Bytes record(108, 0);
        for (int i = 0; i < 7; ++i)
            Put32(record, 4 * i, spec.textures[i].empty() ? 0xFFFFFFFFu : Text(spec.textures[i]));
        // Unlike the textures and the effect, the name has no "none" value: an empty one is stored
        // as an empty text.
        Put32(record, 28, Text(spec.name));
        Put32(record, 32, spec.effect.empty() ? 0xFFFFFFFFu : Text(spec.effect));
        Put32(record, 40, spec.materialFlags);
        Put32(record, 44, spec.geometryFlags);
        Put32(record, 52, spec.options);
        Put32(record, 56, uint32_t(spec.opacity));
        Put32(record, 60, uint32_t(spec.instanceCount));
        Put32(record, 64, spec.reserved);
        Put32(record, 68, uint32_t(spec.scrollPeriod));
        Put32(record, 72, uint32_t(spec.wind));
        for (int i = 0; i < 4; ++i)
            PutF(record, 76 + 4 * i, spec.uv[i]);
        record[92] = spec.noDynamicTextures;
        PutF(record, 104, spec.requestScale);
        m_records.push_back(record);
        // The name is paired with the number of the record just added, which is also what the
        // caller gets back.
        m_names.emplace_back(spec.name, uint32_t(m_records.size() - 1));
        return uint32_t(m_records.size() - 1);
    }
    // An offset into the strings, the text added when new.
    uint32_t Text(const std::string& text)
    {
        for (const auto& [known, offset] : m_texts)
            if (known == text)
                return offset;
        // Counted from behind the header: the first text gets 0, and after "a" with its closing
        // zero the next one gets 2.
        const uint32_t offset = uint32_t(m_strings.size() - 8);
        m_strings.insert(m_strings.end(), text.begin(), text.end());
        m_strings.push_back(0);
        m_texts.emplace_back(text, offset);
        return offset;
    }
    // Another name for a record.
    void Name(const std::string& name, uint32_t record) { m_names.emplace_back(name, record); }

    SetFiles Build() const
    {
        SetFiles files;
        // Record i starts at 8 + 108 * i, so record 2 is at 224.
        files.records = {'S', 'L', 'T', 'M', 0, 0, 0, 0};
        for (const Bytes& record : m_records)
            files.records.insert(files.records.end(), record.begin(), record.end());
        files.strings = m_strings;

        auto names = m_names;
        // Orders a copy by name hash, since Build must not change the builder. The stable sort
        // keeps names with equal hashes in the order they were added.
        std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
            return KSL::HashBuffer(a.first.data(), a.first.size()) < KSL::HashBuffer(b.first.data(), b.first.size());
        });
        const uint32_t n = uint32_t(names.size());
        Bytes& index = files.index;
        index.assign(32, 0);
        std::memcpy(index.data(), " VSS", 4);
        Put32(index, 8, n);
        Bytes pool;
        for (uint32_t i = 0; i < n; ++i) {
            // Three arrays of n entries follow the 32-byte header: hashes, name offsets and record
            // numbers, then the name pool. With n = 2 they start at 32, 40 and 48, and the pool at
            // 56.
            Put32(index, 32 + 4 * i, KSL::HashBuffer(names[i].first.data(), names[i].first.size()));
            // Taken before the name is appended, so it is where this name starts in the pool.
            Put32(index, 32 + 4 * (n + i), uint32_t(pool.size()));
            Put32(index, 32 + 4 * (2 * n + i), names[i].second);
            pool.insert(pool.end(), names[i].first.begin(), names[i].first.end());
            pool.push_back(0);
        }
        index.resize(32 + 12 * size_t(n));
        index.insert(index.end(), pool.begin(), pool.end());
        return files;
    }

private:
    std::vector<Bytes> m_records;
    Bytes m_strings;
    std::vector<std::pair<std::string, uint32_t>> m_texts;
    std::vector<std::pair<std::string, uint32_t>> m_names;
};

} // namespace mtltest

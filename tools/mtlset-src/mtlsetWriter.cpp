/*
 * Packs materials into three byte buffers that refer to one another by offset and number. Add
 * turns a material into a fixed-size record, storing its texts through Text and registering its
 * name; Build then sorts the names and lays out the index. Build changes nothing in the writer, so
 * more may be added and built again.
 */
#include "mtlsetWriter.h"

#include "KSL/core/crText.h"

#include <algorithm>
#include <cstring>

namespace mtlset {

namespace {

// Marks an absent text; zero cannot, being the offset of the first text stored.
constexpr uint32_t kNone = 0xFFFFFFFF;

void PutF(Bytes& bytes, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(bytes, at, bits);
}

uint32_t Hash(const std::string& name)
{
    return KSL::HashBuffer(name.data(), name.size());
}

} // namespace

// Writes the lowest byte first and grows the buffer with zeros if needed: 0x12345678 becomes 78 56
// 34 12.
void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

SetWriter::SetWriter() : m_strings{'S', 'R', 'T', 'S', 0, 0, 0, 0} {}

uint32_t SetWriter::Text(const std::string& text)
{
    for (const auto& [known, offset] : m_texts) {
        if (known == text)
            return offset;
    }
    // Offsets count from behind the 8-byte header: with "a.dds" first at 0, the next text starts
    // at 6, after the closing zero.
    const uint32_t offset = uint32_t(m_strings.size() - 8);
    m_strings.insert(m_strings.end(), text.begin(), text.end());
    m_strings.push_back(0);
    m_texts.emplace_back(text, offset);
    return offset;
}

uint32_t SetWriter::Add(const StoredMaterial& m)
{
    // Bytes not written below, such as those at 36 and 48, stay zero.
    Bytes record(108, 0);
    for (int i = 0; i < 7; ++i)
        Put32(record, 4 * i, m.textures[i].empty() ? kNone : Text(m.textures[i]));
    Put32(record, 28, Text(m.name));
    Put32(record, 32, m.effect.empty() ? kNone : Text(m.effect));
    Put32(record, 40, m.materialFlags);
    Put32(record, 44, m.geometryFlags);
    Put32(record, 52, m.options);
    Put32(record, 56, uint32_t(m.opacity));
    Put32(record, 60, uint32_t(m.instanceCount));
    Put32(record, 64, m.reserved);
    Put32(record, 68, uint32_t(m.scrollPeriod));
    Put32(record, 72, uint32_t(m.wind));
    PutF(record, 76, m.uOffset);
    PutF(record, 80, m.vOffset);
    PutF(record, 84, m.uSize);
    PutF(record, 88, m.vSize);
    record[92] = m.noDynamicTextures;
    PutF(record, 104, m.requestScale);
    m_records.push_back(record);
    const uint32_t index = uint32_t(m_records.size() - 1);
    AddName(m.name, index);
    return index;
}

SetFiles SetWriter::Build() const
{
    SetFiles files;
    files.records = {'S', 'L', 'T', 'M', 0, 0, 0, 0};
    for (const Bytes& record : m_records)
        files.records.insert(files.records.end(), record.begin(), record.end());
    files.strings = m_strings;

    auto names = m_names;
    // Names with equal hashes keep the order they were added in.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return Hash(a.first) < Hash(b.first); });
    const uint32_t n = uint32_t(names.size());
    Bytes& index = files.index;
    // A 32-byte header, then three arrays of n values: hashes, name offsets and record numbers.
    // With n = 2 they start at 32, 40 and 48, and the names at 56.
    index.assign(32 + 12 * size_t(n), 0);
    std::memcpy(index.data(), " VSS", 4);
    Put32(index, 8, n);
    Bytes pool;
    for (uint32_t i = 0; i < n; ++i) {
        Put32(index, 32 + 4 * i, Hash(names[i].first));
        // Counted from the start of the names, not of the file.
        Put32(index, 32 + 4 * (n + i), uint32_t(pool.size()));
        Put32(index, 32 + 4 * (2 * n + i), names[i].second);
        pool.insert(pool.end(), names[i].first.begin(), names[i].first.end());
        pool.push_back(0);
    }
    index.insert(index.end(), pool.begin(), pool.end());
    return files;
}

} // namespace mtlset

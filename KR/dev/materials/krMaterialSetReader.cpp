// Reading one compiled material set. The files are outside input: every count, offset and text
// is checked against the bytes read before a record is made, so a damaged set is refused whole.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/dev/textures/krTextureRequester.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace KR {

namespace {

// Four bytes of magic, then a four-byte version.
constexpr size_t kFileHeader = 8;
constexpr size_t kRecordSize = 108;
// Offset that stands for "no text", distinct from an offset to an empty text.
constexpr uint32_t kNoText = 0xFFFFFFFF;

// Reads little-endian bytes at any alignment and on any host: 01 02 00 00 gives 513. The last byte
// is widened to unsigned before the shift, because 0x80 or more would not fit a signed int.
uint32_t U32(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
}

// The bits are copied with memcpy because reading an integer through a float pointer is undefined.
float F32(const uint8_t* bytes)
{
    const uint32_t bits = U32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A record as the file holds it: texts as offsets into the strings.
struct StoredRecord {
    uint32_t textures[MaterialSlot::Count];
    uint32_t name, effect;
    uint32_t materialFlags, geometryFlags, options;
    int32_t opacity, instanceCount;
    uint32_t reserved;
    int32_t scrollPeriod, wind;
    float uOffset, vOffset, uSize, vSize;
    uint8_t noDynamicTextures;
    float requestScale;
};

// Needs kRecordSize readable bytes, as the last field ends at byte 108. The seven texture offsets
// fill bytes 0 to 27; bytes 36 to 39, 48 to 51 and 93 to 103 are not read.
StoredRecord ParseRecord(const uint8_t* r)
{
    StoredRecord s;
    for (int i = 0; i < MaterialSlot::Count; ++i)
        s.textures[i] = U32(r + 4 * i);
    s.name = U32(r + 28);
    s.effect = U32(r + 32);
    s.materialFlags = U32(r + 40);
    s.geometryFlags = U32(r + 44);
    s.options = U32(r + 52);
    s.opacity = int32_t(U32(r + 56));
    s.instanceCount = int32_t(U32(r + 60));
    s.reserved = U32(r + 64);
    s.scrollPeriod = int32_t(U32(r + 68));
    s.wind = int32_t(U32(r + 72));
    s.uOffset = F32(r + 76);
    s.vOffset = F32(r + 80);
    s.uSize = F32(r + 84);
    s.vSize = F32(r + 88);
    s.noDynamicTextures = r[92];
    s.requestScale = F32(r + 104);
    return s;
}

// The texts of a strings file, past its header.
class Texts {
public:
    // HasHeader must have accepted the file first, or the size subtraction would wrap around. Only
    // a pointer is kept, so the file's bytes must outlive this object.
    Texts(const std::vector<uint8_t>& file) : m_texts(file.data() + kFileHeader), m_size(file.size() - kFileHeader) {}
    // Null when the offset is outside the texts or the text there is not terminated inside them.
    const char* At(uint32_t offset) const
    {
        // The range test comes first so that the remaining length cannot wrap; with 10 bytes of
        // text, offset 10 is refused before memchr runs.
        if (offset >= m_size || !std::memchr(m_texts + offset, 0, m_size - offset))
            return nullptr;
        return reinterpret_cast<const char*>(m_texts + offset);
    }
    // Offsets that may also say "none".
    bool Valid(uint32_t offset) const { return offset == kNoText || At(offset); }

private:
    const uint8_t* m_texts;
    size_t m_size;
};

// The size test guards the comparison, and also the version read and the size subtraction that
// callers do afterwards.
bool HasHeader(const std::vector<uint8_t>& file, const char magic[4])
{
    return file.size() >= kFileHeader && std::memcmp(file.data(), magic, 4) == 0;
}

bool TextsValid(const StoredRecord& s, const Texts& texts)
{
    // A record must have a name, while its effect and textures may be kNoText.
    if (!texts.At(s.name) || !texts.Valid(s.effect))
        return false;
    return std::all_of(std::begin(s.textures), std::end(s.textures), [&](uint32_t t) { return texts.Valid(t); });
}

// Call only for a record that passed TextsValid: the results of At are used here without a null
// test. The target is a freshly made Material, so its old textures and sub-materials are
// overwritten without being released.
void ResolveStrings(const StoredRecord& s, const Texts& texts, Material& m)
{
    const bool glossOff = cv::kr_ForceGlossMapsOff != 0;
    const TextureLoadMode mode = s.noDynamicTextures ? TextureLoadMode::Static : TextureLoadMode::Dynamic;
    const TextureRequester requester(std::string("the material ") + texts.At(s.name));
    for (int slot = 0; slot < MaterialSlot::Count; ++slot) {
        m.textures[slot] = kNoTexture;
        // A skipped slot keeps kNoTexture, which Clear passes over. An empty file name below ends
        // the same way.
        if ((slot == MaterialSlot::Gloss && glossOff) || s.textures[slot] == kNoText)
            continue;
        const char* file = texts.At(s.textures[slot]);
        if (*file && g_pTextureManager)
            m.textures[slot] = g_pTextureManager->GetTextureId(mode, file);
    }
    // The ids were requested for this record, so its Clear has to release them.
    m.ownsTextures = true;
    m.options = s.options;
    m.opacity = s.opacity;
    m.reserved = s.reserved;
    m.textureScrollPeriod = s.scrollPeriod;
    m.wind = s.wind;
    m.uOffset = s.uOffset, m.vOffset = s.vOffset, m.uSize = s.uSize, m.vSize = s.vSize;
    m.noDynamicTextures = s.noDynamicTextures;
    m.textureRequestScale = s.requestScale;

    ShaderVariant& v = m.key.variant;
    v.materialFlags = s.materialFlags;
    // The option can only add the alpha test bit; one already set in the stored flags stays.
    if (s.options & MaterialOption::kAlphaTested)
        v.materialFlags |= MaterialDefine::kAlphaTest;
    // A count below one draws one instance, never a negative instance byte.
    m.instanceCount = std::clamp(s.instanceCount, 1, std::max(1, g_MaxInstances.load()));
    // The file's own top byte is discarded and rebuilt from the limited count. A count of 8 stores
    // 7, giving 0x07000000; a count of 1 leaves the byte zero, which turns instancing off.
    v.geometryFlags = s.geometryFlags & 0x00FFFFFF;
    if (m.instanceCount > 1)
        v.geometryFlags |= uint32_t(m.instanceCount - 1) << MaterialDefine::kInstanceByteShift;
    v.defines = (s.options & MaterialOption::kMaskedColorization) ? KSL::StrID("|MASKED_CM") : KSL::g_EmptyStrID;
    // Stays zero in the record; RequestVariant computes the pass flags in its copy for each
    // request.
    v.passFlags = 0;
    v.gpuFlags = 0;
    m.name = KSL::StrID(texts.At(s.name));
    m.key.effect = s.effect == kNoText ? KSL::g_EmptyStrID : KSL::StrID(texts.At(s.effect));
    m.subMaterialCount = 0;
    m.subMaterials = nullptr;
}

// The format must contain exactly one %s, for the path. The text goes to the thread's error and
// the caller gets the error kind.
const char* Refuse(const char* format, const std::string& path)
{
    return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, format, path.c_str());
}

} // namespace

// Reads and checks the index, the records and the strings in turn, then builds the materials. The
// set stays local until the last step, so an early return frees it and leaves m_sets as it was.
const char* MaterialManager::LoadSet(const char* path)
{
    auto set = std::make_unique<MaterialSet>();
    if (const char* error = ReadWholeTextureFile(path, set->index))
        return error;
    if (!set->names.Attach(set->index.data(), set->index.size()))
        return Refuse("Failed parsing of materials SSV %s", path);

    const std::string recordsPath = std::string(path) + ".materials";
    std::vector<uint8_t> records;
    if (const char* error = ReadWholeTextureFile(recordsPath.c_str(), records))
        return error;
    if (!HasHeader(records, "SLTM"))
        return Refuse("Invalid header of materials file %s", recordsPath);
    if (U32(records.data() + 4) != 0)
        return Refuse("Unsupported version of materials file %s", recordsPath);
    // Whole records only: a file of 274 bytes has 266 after the header, which gives 2 records and
    // ignores the last 50 bytes.
    const size_t count = (records.size() - kFileHeader) / kRecordSize;

    const std::string stringsPath = std::string(path) + ".strings";
    std::vector<uint8_t> strings;
    if (const char* error = ReadWholeTextureFile(stringsPath.c_str(), strings))
        return error;
    if (!HasHeader(strings, "SRTS"))
        return Refuse("Invalid header of materials strings file %s", stringsPath);
    if (U32(strings.data() + 4) != 0)
        return Refuse("Unsupported version of materials strings %s", stringsPath);
    const Texts texts(strings);

    // Everything is checked before the first texture is asked for.
    std::vector<StoredRecord> stored(count);
    // Parsed records are kept for the second loop, so a bad offset in the last one still stops the
    // load before any texture is requested.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* bytes = records.data() + kFileHeader + i * kRecordSize;
        stored[i] = ParseRecord(bytes);
        if (!TextsValid(stored[i], texts))
            return Refuse("Invalid text offset in materials file %s", recordsPath);
    }
    // FindMaterial indexes the records with these values and makes no check of its own.
    if (!set->names.AllValuesBelow(uint32_t(count)))
        return Refuse("Names of missing records in materials SSV %s", path);

    // The array is not resized afterwards, and moving the set moves only pointers, so addresses
    // handed out by FindMaterial stay valid as more sets are loaded.
    set->records = std::make_unique<Material[]>(count);
    set->count = uint32_t(count);
    for (size_t i = 0; i < count; ++i)
        ResolveStrings(stored[i], texts, set->records[i]);
    m_sets.push_back(std::move(set));
    return nullptr;
}

} // namespace KR

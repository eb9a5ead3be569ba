/*
 * Keeps INI text as section and line records that sit both in linked lists, for their order, and
 * in hash tables, for lookup by name regardless of case. Loading runs through LoadChunk, which
 * assembles lines, and TakeLine, which splits them into key, value and comment; saving walks the
 * lists back into text. Line changes go through InsertLine and RemoveLine, which keep lists, key
 * table and live enumerators in step. The typed getters and setters work on the stored text, and
 * methods that return an error text give null for success.
 */
#include "KSL/data/crHashIni.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crCNumbers.h"
#include "KSL/data/crFloatText.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace KSL {

// Records carry their texts behind them: a section its name and comment, a line its key, value and
// comment, each terminated.
struct IniSection {
    // Belongs to the hash table, which gets this field's offset in the CHashIni constructor; the
    // order of the sections is in next and prev.
    void* link;
    IniSection* next;
    IniSection* prev;
    IniLine* first;
    IniLine* last;
    const char* name; // the hash key
    const char* Comment() const { return name + strlen(name) + 1; }
};

struct IniLine {
    void* link;
    IniLine* next;
    IniLine* prev;
    IniSection* section; // with `key`, the hash key
    const char* key;
    // The texts lie back to back, so each one is found by stepping over the terminator of the one
    // before it.
    const char* Value() const { return key + strlen(key) + 1; }
    const char* Comment() const
    {
        const char* value = Value();
        return value + strlen(value) + 1;
    }
    // An empty key marks a line that holds nothing but a comment. Such lines are in the section's
    // list but not in m_lines.
    bool IsComment() const { return key[0] == 0; }
};

namespace {

constexpr uint32_t kSectionBuckets = 32;
constexpr uint32_t kLineBuckets = 128;

// Search key for the line table. It repeats the adjacent section and key fields of IniLine, so the
// same hash and compare functions can read a probe or a stored record; the assertion below guards
// that layout.
struct LineKey {
    IniSection* section;
    const char* key;
};
static_assert(offsetof(IniLine, key) == offsetof(IniLine, section) + sizeof(IniSection*));

// The key is the address of a name pointer, not the name itself, because the table works with the
// address of the record's name field.
uint32_t HashSectionKey(const void* key, uint32_t buckets)
{
    return CHashIni::HashName(*static_cast<const char* const*>(key)) % buckets;
}

int CompareSectionKey(const void* key, const void* nodeKey)
{
    return strcasecmp(*static_cast<const char* const*>(key), *static_cast<const char* const*>(nodeKey));
}

// Reads the section's name through the pointer, so a section record has to outlive the lines that
// refer to it.
uint32_t HashLineKey(const void* key, uint32_t buckets)
{
    const auto* line = static_cast<const LineKey*>(key);
    return (CHashIni::HashName(line->section->name) + CHashIni::HashName(line->key)) % buckets;
}

// Sections are compared by identity, not by name: equal keys in two section records are different
// lines. Nonzero means no match.
int CompareLineKey(const void* key, const void* nodeKey)
{
    const auto* a = static_cast<const LineKey*>(key);
    const auto* b = static_cast<const LineKey*>(nodeKey);
    return a->section == b->section ? strcasecmp(a->key, b->key) : 1;
}

// Returns the position after the terminator, so that nested calls lay several texts out one behind
// the other.
char* CopyText(char* to, const char* text, size_t length)
{
    memcpy(to, text, length);
    to[length] = 0;
    return to + length + 1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void Trim(const char*& begin, const char*& end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
}

} // namespace

// Lower-case ASCII letters are folded to upper case so that names differing only in case share a
// bucket, as the strcasecmp lookup needs. "A" gives 65, then 0x4100, 0x410000 and 0x41000000 from
// the tail loop, in total 0x41414141. The order of the characters has no effect on the sum, so
// "AB" and "BA" collide and the compare function tells them apart.
uint32_t CHashIni::HashName(const char* name)
{
    uint32_t a = 0, sum = 0;
    for (const char* at = name; *at; ++at) {
        char c = *at;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // The character is sign-extended: bytes from 0x80 up count as negative numbers, whatever
        // the platform's plain char is.
        a = a * 256 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        sum += a;
    }
    // Pushes the last characters through the remaining byte positions; after at most four shifts a
    // is zero.
    while (a != 0) {
        a <<= 8;
        sum += a;
    }
    return sum;
}

namespace {

IniSection* FirstFrom(IniSection* section)
{
    return section;
}

// Comment lines are no keys.
IniLine* FirstFrom(IniLine* line)
{
    while (line && line->IsComment())
        line = line->next;
    return line;
}

const char* NameOf(const IniSection& section)
{
    return section.name;
}

const char* NameOf(const IniLine& line)
{
    return line.key;
}

} // namespace

// Enumerators hold no reference to their INI, so the INI keeps a list of the live ones and moves
// any that stands on a record being removed to the record after it: an enumerator kept across a
// removal goes on with what is left, and one that outlives its INI ends.
template <class Record>
class IniEnum final : public IIni::IEnum, public CRefCounted {
public:
    IniEnum(std::vector<IniEnum*>* list, Record* first) : m_list(list), m_current(FirstFrom(first))
    {
        m_list->push_back(this);
    }
    // The list pointer is null once the INI has gone, and then there is nothing left to sign off
    // from.
    ~IniEnum() override
    {
        if (m_list)
            std::erase(*m_list, this);
    }
    // While m_started is set, m_current has not been handed out yet, so this call only clears the
    // flag and stays. That serves the first call and the first one after a removal.
    bool Next() override
    {
        if (m_started)
            m_started = false;
        else if (m_current)
            m_current = FirstFrom(m_current->next);
        return m_current != nullptr;
    }
    // Points into the record, so the text is gone once the record is removed.
    const char* GetName() override { return m_current ? NameOf(*m_current) : nullptr; }

    // Called before `record` is unlinked; the next Next stands on the record after it.
    void Removing(const Record* record)
    {
        // Skips to the following record while `record` is still linked, since its next pointer is
        // needed here.
        if (m_current == record) {
            m_current = FirstFrom(record->next);
            m_started = true;
        }
    }
    // No record is current any more; `detach` when the INI goes away.
    void End(bool detach)
    {
        m_current = nullptr;
        m_started = false;
        if (detach)
            m_list = nullptr;
    }

private:
    std::vector<IniEnum*>* m_list;
    Record* m_current;
    bool m_started = true;
};

// The line table's key starts at the section field and takes in the key field behind it, matching
// LineKey.
CHashIni::CHashIni()
    : m_sections(kSectionBuckets, &HashSectionKey, &CompareSectionKey, offsetof(IniSection, link),
                 offsetof(IniSection, name), &CHashTable::FreeThroughAllocator, g_pAllocator),
      m_lines(kLineBuckets, &HashLineKey, &CompareLineKey, offsetof(IniLine, link), offsetof(IniLine, section),
              &CHashTable::FreeThroughAllocator, g_pAllocator)
{}

CHashIni::~CHashIni()
{
    RemoveAll();
    // RemoveAll has only ended the enumerators; they must also forget the lists, which are about
    // to be destroyed with this object.
    EndEnumerators(true);
}

// End changes no list, so the loops can run over them directly; the lists are emptied only
// afterwards.
void CHashIni::EndEnumerators(bool detach)
{
    for (CSectionEnum* sections : m_sectionEnums)
        sections->End(detach);
    for (CKeyEnum* keys : m_keyEnums)
        keys->End(detach);
    if (detach) {
        m_sectionEnums.clear();
        m_keyEnums.clear();
    }
}

// Enumerators are ended first because they point at records. The walk over the lists comes before
// the tables are cleared, as it still reads the key lines and the sections.
void CHashIni::RemoveAll()
{
    EndEnumerators(false);
    // Comment lines are in no table: they are freed from the lists.
    for (IniSection* section = m_first; section; section = section->next) {
        for (IniLine* line = section->first; line;) {
            // Read before the line may be freed.
            IniLine* next = line->next;
            if (line->IsComment())
                MemFree(line);
            line = next;
        }
    }
    m_lines.Clear();
    m_sections.Clear();
    m_first = m_last = nullptr;
}

IniSection* CHashIni::FindSection(const char* name)
{
    return static_cast<IniSection*>(m_sections.Find(&name));
}

// Accepts a null section, so callers can pass the result of FindSection on unchecked.
IniLine* CHashIni::FindLine(IniSection* section, const char* key)
{
    const LineKey probe{section, key};
    return section ? static_cast<IniLine*>(m_lines.Find(&probe)) : nullptr;
}

// Does not look for an existing section: a header repeated in loaded text gets a second record in
// the list. AddSection checks beforehand.
IniSection* CHashIni::AppendSection(const char* name, size_t nameLength, const char* comment, size_t commentLength)
{
    // One block holds the record and both texts; the 2 is for their terminators.
    void* memory = MemAlloc(sizeof(IniSection) + nameLength + commentLength + 2);
    if (!memory)
        return nullptr;
    auto* section = new (memory) IniSection{};
    char* texts = reinterpret_cast<char*>(section + 1);
    section->name = texts;
    CopyText(CopyText(texts, name, nameLength), comment, commentLength);
    section->prev = m_last;
    (m_last ? m_last->next : m_first) = section;
    m_last = section;
    m_sections.Insert(section);
    return section;
}

// The texts are copied into the new record before anything else changes, so they may come from an
// existing line. Null means the allocation failed and the list is as it was.
IniLine* CHashIni::InsertLine(IniSection* section, IniLine* before, const char* key, size_t keyLength,
                              const char* value, size_t valueLength, const char* comment, size_t commentLength)
{
    void* memory = MemAlloc(sizeof(IniLine) + keyLength + valueLength + commentLength + 3);
    if (!memory)
        return nullptr;
    auto* line = new (memory) IniLine{};
    char* texts = reinterpret_cast<char*>(line + 1);
    line->key = texts;
    CopyText(CopyText(CopyText(texts, key, keyLength), value, valueLength), comment, commentLength);
    line->section = section;
    line->next = before;
    line->prev = before ? before->prev : section->last;
    (line->prev ? line->prev->next : section->first) = line;
    (before ? before->prev : section->last) = line;
    // Goes last, because section and key must be set before the table can hash the line.
    if (!line->IsComment())
        m_lines.Insert(line);
    return line;
}

// Enumerators move on first, while line->next is still valid; then the line leaves the list, and
// only after that the record itself is given up.
void CHashIni::RemoveLine(IniLine* line)
{
    for (CKeyEnum* keys : m_keyEnums)
        keys->Removing(line);
    IniSection* section = line->section;
    (line->prev ? line->prev->next : section->first) = line->next;
    (line->next ? line->next->prev : section->last) = line->prev;
    if (line->IsComment())
        MemFree(line);
    else if (!m_lines.RemoveNode(line))
        Debug::SetThreadError(Error::IniError, "hash key not found");
}

const char* CHashIni::KeyNotFound(const char* section, const char* key)
{
    return Debug::SetThreadErrorF(Error::IniError, "key not found %s - %s", section, key);
}

// The result points into the line's record and holds until that key is set or removed or the
// content is replaced.
const char* CHashIni::GetValue(const char* section, const char* key)
{
    IniLine* line = FindLine(FindSection(section), key);
    return line ? line->Value() : nullptr;
}

// Parses strictly: after leading blanks and a sign, one foreign character makes the result 0 with
// InvalidFormat set. A missing key also gives 0 but sets IniError, and an empty value gives 0 with
// no error set here.
int CHashIni::GetInt(const char* section, const char* key)
{
    const char* text = GetValue(section, key);
    if (!text) {
        KeyNotFound(section, key);
        return 0;
    }
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    uint32_t result = 0;
    // Only a lower-case x introduces hexadecimal; "0X10" fails in the decimal branch at the X.
    if (text[0] == '0' && text[1] == 'x') {
        for (text += 2; *text; ++text) {
            const char c = *text;
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return (Debug::SetThreadError(Error::InvalidFormat), 0);
            result = result * 16 + digit;
        }
    } else {
        for (; *text; ++text) {
            if (*text < '0' || *text > '9')
                return (Debug::SetThreadError(Error::InvalidFormat), 0);
            result = result * 10 + static_cast<uint32_t>(*text - '0');
        }
    }
    // Unsigned arithmetic wraps instead of clamping as AtoiC does: "0xFFFFFFFF" gives -1, and
    // "-0x10" gives -16.
    return static_cast<int>(negative ? 0u - result : result);
}

// Creates the section if needed. If the new line cannot be allocated, the old one stays untouched.
const char* CHashIni::SetValue(const char* section, const char* key, const char* value)
{
    if (const char* error = AddSection(section))
        return error;
    IniSection* record = FindSection(section);
    IniLine* old = FindLine(record, key);
    // A new value keeps the old line's comment and place.
    const std::string comment = old ? std::string(old->Comment()).substr(0, kMaxLineLength) : std::string();
    // Inserting before the old line and removing that one afterwards lets key and value point into
    // the old record. It also sends an enumerator standing there to the line after it, so the
    // changed key does not turn up twice.
    IniLine* line = InsertLine(record, old, key, strlen(key), value, strlen(value), comment.data(), comment.size());
    if (!line)
        return Debug::SetThreadError(Error::AllocationError);
    if (old)
        RemoveLine(old);
    return nullptr;
}

const char* CHashIni::AddSection(const char* section)
{
    if (!FindSection(section) && !AppendSection(section, strlen(section), "", 0))
        return Debug::SetThreadError(Error::AllocationError);
    return nullptr;
}

const char* CHashIni::SetInt(const char* section, const char* key, int value)
{
    return SetValue(section, key, FormatString("%d", value).c_str());
}

const char* CHashIni::RemoveSection(const char* section)
{
    IniSection* record = FindSection(section);
    if (!record)
        return Debug::SetThreadError(Error::IniError, "section not found");
    // Each call advances record->first. The lines must go before the section, since their hash
    // reads its name.
    while (record->first)
        RemoveLine(record->first);
    for (CSectionEnum* sections : m_sectionEnums)
        sections->Removing(record);
    (record->prev ? record->prev->next : m_first) = record->next;
    (record->next ? record->next->prev : m_last) = record->prev;
    if (!m_sections.RemoveNode(record))
        return Debug::SetThreadError(Error::IniError, "hash key not found");
    return nullptr;
}

const char* CHashIni::RemoveKey(const char* section, const char* key)
{
    IniLine* line = FindLine(FindSection(section), key);
    if (!line)
        return KeyNotFound(section, key);
    RemoveLine(line);
    return nullptr;
}

// Reads numbers separated by commas. With fewer than count it returns false but has already
// written those found: "1,2" for three fills out[0] and out[1]. Text that is no number reads as 0
// without failing.
bool CHashIni::GetFloats(const char* section, const char* key, float* out, int count)
{
    const char* text = GetValue(section, key);
    if (!text)
        return false;
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<float>(StrToDoubleC(text));
        // Leaves before looking for a comma after the last number, so further text is ignored.
        if (i + 1 == count)
            break;
        text = strchr(text, ',');
        if (!text)
            return false;
        ++text;
    }
    return true;
}

bool CHashIni::GetFloatTo(const char* section, const char* key, float* out)
{
    return GetFloats(section, key, out, 1);
}

float CHashIni::GetFloat(const char* section, const char* key)
{
    float value = 0.0f;
    return GetFloats(section, key, &value, 1) ? value : 0.0f;
}

const char* CHashIni::SetFloats(const char* section, const char* key, const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ", ";
        // A limit of 48 digits keeps large floats in fixed notation, since their exponent ends at
        // 38. The values 1 and 2.5 give "1., 2.5", which GetFloats reads back.
        text += FormatGcvt(static_cast<double>(values[i]), 48);
    }
    return SetValue(section, key, text.c_str());
}

// Builds an opaque colour with the first number in the highest of the three lower bytes:
// "255,128,0" gives 0xFFFF8000. Absent numbers count as 0. A missing key gives 0, which differs
// from black, 0xFF000000.
uint32_t CHashIni::GetColor(const char* section, const char* key)
{
    const char* text = GetValue(section, key);
    if (!text)
        return 0;
    uint32_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3 && text; ++i) {
        // Keeps the low byte rather than clamping, so 256 becomes 0 and -1 becomes 255.
        parts[i] = static_cast<uint32_t>(AtoiC(text)) & 0xFF;
        text = strchr(text, ',');
        if (text)
            ++text;
    }
    return 0xFF000000u | parts[0] << 16 | parts[1] << 8 | parts[2];
}

bool CHashIni::HasSection(const char* section)
{
    return FindSection(section) != nullptr;
}

bool CHashIni::HasKey(const char* section, const char* key)
{
    return FindLine(FindSection(section), key) != nullptr;
}

RCPtr<IIni::IEnum>* CHashIni::EnumSections(RCPtr<IEnum>* out)
{
    *out = new (std::nothrow) CSectionEnum(&m_sectionEnums, m_first);
    return out;
}

// An unknown section yields an enumerator without entries, so *out is null only when the
// allocation fails.
RCPtr<IIni::IEnum>* CHashIni::EnumKeys(RCPtr<IEnum>* out, const char* section)
{
    IniSection* record = FindSection(section);
    *out = new (std::nothrow) CKeyEnum(&m_keyEnums, record ? record->first : nullptr);
    return out;
}

// Drops the old content at once, also when the load fails later. Until EndLoad, m_loadSection
// points at a section record, so sections must not be removed in between.
void CHashIni::BeginLoad()
{
    RemoveAll();
    m_pendingLine.clear();
    m_loadSection = nullptr;
    m_loadLine = 1;
    m_linesWithoutValue.clear();
}

// A line may be spread over several chunks, as m_pendingLine lives on between calls.
void CHashIni::LoadChunk(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // Both characters end a line, so "\r\n" produces an extra empty one, which TakeLine
        // ignores.
        if (c == '\r' || c == '\n') {
            TakeLine(m_pendingLine.data(), m_pendingLine.size());
            m_pendingLine.clear();
            // Counts after the line is taken, so a reported number is that of the line itself, and
            // "\r\n" counts once.
            m_loadLine += c == '\n';
        } else if (m_pendingLine.size() == kMaxLineLength) {
            // The character beyond the longest line is lost; the rest starts a new line.
            TakeLine(m_pendingLine.data(), m_pendingLine.size());
            m_pendingLine.clear();
        } else {
            m_pendingLine += c;
        }
    }
}

// Takes the last line, which needs no line feed at its end.
void CHashIni::EndLoad()
{
    TakeLine(m_pendingLine.data(), m_pendingLine.size());
    m_pendingLine.clear();
    m_loadSection = nullptr;
}

// The first semicolon starts the comment, even inside a value, and only an equals sign before it
// separates key and value. " Speed = 10 ; fast" gives the key "Speed", the value "10" and the
// comment " fast", whose blank is kept.
void CHashIni::TakeLine(const char* text, size_t length)
{
    if (length == 0)
        return;
    const char* end = text + length;
    const char* semicolon = static_cast<const char*>(memchr(text, ';', length));
    const char* comment = semicolon ? semicolon + 1 : end;
    const char* contentEnd = semicolon ? semicolon : end;
    const char* equals = static_cast<const char*>(memchr(text, '=', static_cast<size_t>(contentEnd - text)));
    const char* keyBegin = text;
    const char* keyEnd = equals ? equals : contentEnd;
    const char* valueBegin = equals ? equals + 1 : contentEnd;
    const char* valueEnd = contentEnd;
    Trim(keyBegin, keyEnd);
    Trim(valueBegin, valueEnd);
    const size_t keyLength = static_cast<size_t>(keyEnd - keyBegin);
    const size_t commentLength = static_cast<size_t>(end - comment);

    // If the section cannot be allocated, m_loadSection is null and the lines below are skipped
    // until the next header.
    if (keyLength >= 2 && keyBegin[0] == '[' && keyEnd[-1] == ']') {
        m_loadSection = AppendSection(keyBegin + 1, keyLength - 2, comment, commentLength);
        return;
    }
    // Drops lines ahead of the first section, blank ones, and those like "=5" that have neither
    // key nor comment.
    if (!m_loadSection || (keyLength == 0 && !semicolon))
        return;
    if (!equals && keyLength)
        m_linesWithoutValue.push_back({m_loadLine, std::string(keyBegin, keyLength)});
    // Without a key only the comment is kept: "=5;x" becomes a comment line holding "x".
    InsertLine(m_loadSection, nullptr, keyBegin, keyLength, keyLength ? valueBegin : "",
               keyLength ? static_cast<size_t>(valueEnd - valueBegin) : 0, comment, commentLength);
}

// The blank written before a semicolon is trimmed on loading, so texts do not grow with each save.
// Blank lines of the source are not kept; one follows each section instead.
std::string CHashIni::SaveToText()
{
    std::string text;
    for (const IniSection* section = m_first; section; section = section->next) {
        text += *section->Comment() ? FormatString("[%s] ;%s\r\n", section->name, section->Comment())
                                    : FormatString("[%s]\r\n", section->name);
        for (const IniLine* line = section->first; line; line = line->next) {
            if (line->IsComment())
                text += FormatString(";%s\r\n", line->Comment());
            else if (*line->Comment())
                text += FormatString("%s=%s ;%s\r\n", line->key, line->Value(), line->Comment());
            else
                text += FormatString("%s=%s\r\n", line->key, line->Value());
        }
        text += "\r\n";
    }
    return text;
}

bool CHashIni::SaveToBlock(RCPtr<IBlock> block)
{
    if (!block)
        return false;
    const std::string text = SaveToText();
    // Block sizes are 32-bit, so a longer text is refused before the block is touched.
    if (text.size() > UINT32_MAX)
        return false;
    const uint32_t size = static_cast<uint32_t>(text.size());
    // The block's calls return a true value on failure, hence the negations; Write runs only if
    // SetSize succeeded.
    return !block->SetSize(size) && !block->Write(0, text.data(), size);
}

bool CHashIni::SaveToFile(const char* path)
{
    return ReplaceFile(path, SaveToText()) == nullptr;
}

// The old content is gone even when this returns false. After a read error the lines from the
// earlier chunks remain, including a last one that may be cut short.
bool CHashIni::LoadFromBlock(RCPtr<IBlock> block)
{
    BeginLoad();
    if (!block)
        return false;
    std::string chunk(kReadChunk, '\0');
    const uint32_t size = block->GetSize();
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min(kReadChunk, size - offset);
        if (block->Read(offset, chunk.data(), length)) {
            EndLoad();
            return false;
        }
        LoadChunk(chunk.data(), length);
        offset += length;
    }
    EndLoad();
    return true;
}

// A file that cannot be opened leaves the present content as it is, because loading has not begun.
bool CHashIni::LoadFromFile(const char* path)
{
    RCPtr<IBlock> block;
    if (FS::Open(block, path, FS::kRead))
        return false;
    return LoadFromBlock(std::move(block));
}

RCPtr<IIni> CreateIni()
{
    return RCPtr<IIni>(new (std::nothrow) CHashIni());
}

// Returns null if the object cannot be allocated or the file fails to open or read, so callers
// never get a half-loaded INI.
RCPtr<IIni> LoadIni(const char* path)
{
    RCPtr<IIni> ini = CreateIni();
    if (ini && !ini->LoadFromFile(path))
        ini.Reset();
    return ini;
}

} // namespace KSL

#pragma once
#include "KSL/data/crHashTable.h"
#include "KSL/data/crIni.h"

#include <string>
#include <vector>

namespace KSL {

struct IniSection;
struct IniLine;
template <class Record>
class IniEnum;

// The INI object: sections and lines in hash tables for lookups and in lists for their order.
class CHashIni : public IIni, public CRefCounted {
public:
    static constexpr int kMaxLineLength = 4095;
    static constexpr uint32_t kReadChunk = 32768;

    CHashIni();
    ~CHashIni() override;

    const char* GetValue(const char* section, const char* key) override;
    int GetInt(const char* section, const char* key) override;
    const char* SetValue(const char* section, const char* key, const char* value) override;
    const char* SetInt(const char* section, const char* key, int value) override;
    const char* RemoveSection(const char* section) override;
    const char* RemoveKey(const char* section, const char* key) override;
    bool GetFloatTo(const char* section, const char* key, float* out) override;
    float GetFloat(const char* section, const char* key) override;
    bool GetFloats(const char* section, const char* key, float* out, int count) override;
    const char* SetFloats(const char* section, const char* key, const float* values, int count) override;
    uint32_t GetColor(const char* section, const char* key) override;
    bool HasSection(const char* section) override;
    bool HasKey(const char* section, const char* key) override;
    RCPtr<IEnum>* EnumSections(RCPtr<IEnum>* out) override;
    RCPtr<IEnum>* EnumKeys(RCPtr<IEnum>* out, const char* section) override;
    bool SaveToBlock(RCPtr<IBlock> block) override;
    bool SaveToFile(const char* path) override;
    bool LoadFromBlock(RCPtr<IBlock> block) override;
    bool LoadFromFile(const char* path) override;

    // Appends an empty section unless one of that name exists.
    const char* AddSection(const char* section);

    // Replaces the whole content with the text, which is read as a stream of chunks.
    void BeginLoad();
    void LoadChunk(const char* text, size_t length);
    void EndLoad();
    // The whole content in the saved text form.
    std::string SaveToText();

    // A line of the last load that names a key in a section but has no '=': it is kept as a key with
    // an empty value, which is rarely what its writer meant ("Developer 1" for "Developer=1").
    struct LineWithoutValue {
        int line; // from 1, counted by line feeds
        std::string text;
    };
    const std::vector<LineWithoutValue>& LinesWithoutValue() const { return m_linesWithoutValue; }

    using CSectionEnum = IniEnum<IniSection>;
    using CKeyEnum = IniEnum<IniLine>;

    // Hash of a section or key name, ignoring the case of ASCII letters.
    static uint32_t HashName(const char* name);

private:
    IniSection* FindSection(const char* name);
    IniLine* FindLine(IniSection* section, const char* key);
    IniSection* AppendSection(const char* name, size_t nameLength, const char* comment, size_t commentLength);
    // Inserts a new line before `before` (at the end when null); comment lines stay out of the key table.
    IniLine* InsertLine(IniSection* section, IniLine* before, const char* key, size_t keyLength, const char* value,
                        size_t valueLength, const char* comment, size_t commentLength);
    void RemoveLine(IniLine* line);
    void RemoveAll();
    // Ends every live enumerator; `detach` when the INI goes away.
    void EndEnumerators(bool detach);
    void TakeLine(const char* text, size_t length);
    const char* KeyNotFound(const char* section, const char* key);

    CHashTable m_sections;
    CHashTable m_lines;
    IniSection* m_first = nullptr;
    IniSection* m_last = nullptr;
    // Loading state: the line being assembled across chunks and the section lines go to.
    std::string m_pendingLine;
    IniSection* m_loadSection = nullptr;
    int m_loadLine = 1;
    std::vector<LineWithoutValue> m_linesWithoutValue;
    // The live enumerators, told of every record removed under them.
    std::vector<CSectionEnum*> m_sectionEnums;
    std::vector<CKeyEnum*> m_keyEnums;
};

} // namespace KSL

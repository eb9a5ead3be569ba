#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/fs/fsInterfaces.h"

#include <cstdint>
#include <string>

namespace KSL {

// The program's version: four numbers and three display texts.
class IVersion : public virtual IRefCounted {
public:
    virtual int32_t GetMajor() = 0;
    virtual int32_t GetMinor() = 0;
    virtual int32_t GetBuild() = 0;
    virtual int32_t GetRevision() = 0;
    virtual int32_t GetNumber() = 0;        // major * 100 + minor
    virtual const char* GetShortText() = 0; // "2.01"
    virtual const char* GetLongText() = 0;  // "2.01.281"
    virtual const char* GetBuildText() = 0; // "Build 281 (2.01)"
};

class Version : public IVersion, public CRefCounted {
public:
    static constexpr char kDefaultText[] = "2.1.281.91145";
    static constexpr char kFileName[] = "Version.txt";

    // The built-in version, overridden by "Version.txt" of the file system when it exists.
    static RCPtr<IVersion> Load();

    // Reads up to four runs of digits, each separated from the next by one character of any kind.
    // The texts change only when all four numbers were there.
    const char* Parse(RCPtr<IBlock> block);
    void UpdateTexts();

    int32_t GetMajor() override { return m_major; }
    int32_t GetMinor() override { return m_minor; }
    int32_t GetBuild() override { return m_build; }
    int32_t GetRevision() override { return m_revision; }
    int32_t GetNumber() override { return m_number; }
    const char* GetShortText() override { return m_shortText.c_str(); }
    const char* GetLongText() override { return m_longText.c_str(); }
    const char* GetBuildText() override { return m_buildText.c_str(); }

private:
    int32_t m_major = 0;
    int32_t m_minor = 0;
    int32_t m_build = 0;
    int32_t m_revision = 0;
    int32_t m_number = 0;
    std::string m_shortText;
    std::string m_longText;
    std::string m_buildText;
};

} // namespace KSL

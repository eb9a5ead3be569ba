#include "KSL/data/crVersion.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace KSL {

RCPtr<IVersion> Version::Load()
{
    RCPtr<Version> version(new (std::nothrow) Version());
    if (!version)
        return RCPtr<IVersion>();
    RCPtr<IBlock> defaults;
    CreateStaticMemBlock(defaults, const_cast<char*>(kDefaultText), sizeof(kDefaultText) - 1);
    if (defaults)
        version->Parse(defaults);
    if (FS::Exists(kFileName)) {
        RCPtr<IBlock> file;
        if (FS::Open(file, kFileName, FS::kRead) || version->Parse(file))
            KSL_PRINTF(g_catVersion, "Failed loading of version file %s\r\n", kFileName);
    }
    return RCPtr<IVersion>(version.Get());
}

const char* Version::Parse(RCPtr<IBlock> block)
{
    std::string text(block->GetSize(), '\0');
    if (const char* error = block->Read(0, text.data(), static_cast<uint32_t>(text.size())))
        return error;
    block.Reset();
    int32_t* const fields[] = {&m_major, &m_minor, &m_build, &m_revision};
    const char* at = text.c_str();
    for (int i = 0; i < 4; ++i) {
        // One separator between runs; a text that ends before a run (even just after a separator,
        // as a file's closing newline does) holds no more numbers.
        if (i > 0 && (!*at || !*++at))
            return nullptr;
        // A run too long for 32 bits stands for the largest number, as a 32-bit `atol` reads it.
        *fields[i] = static_cast<int32_t>(std::clamp<long long>(strtoll(at, nullptr, 10), INT32_MIN, INT32_MAX));
        while (*at >= '0' && *at <= '9')
            ++at;
    }
    UpdateTexts();
    return nullptr;
}

void Version::UpdateTexts()
{
    m_number = static_cast<int32_t>(int64_t(m_major) * 100 + m_minor);
    m_shortText = FormatString("%d.%02d", m_major, m_minor);
    m_longText = FormatString("%d.%02d.%03d", m_major, m_minor, m_build);
    m_buildText = FormatString("Build %d (%s)", m_build, m_shortText.c_str());
}

} // namespace KSL

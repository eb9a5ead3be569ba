/*
 * Reads shader files and resolves each include name against a stack of folders. A successful Open
 * pushes the folder of the file it opened and Close pops it, so nested includes resolve from the
 * file that names them. IncludedText runs the preprocessor only for its calls to Open and returns
 * what they recorded.
 */
#include "KR/dev/shaders/krShaderInclude.h"

#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsPath.h"
#include "platform/fx/fxPreprocessor.h"

namespace KR {

namespace {

// The slash stays on: "a/b.fx" gives "a/". A bare "b.fx" gives an empty text, which adds nothing
// when folders are joined.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

const char* ReadShaderFile(const char* path, std::string& contents)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    contents.resize(block->GetSize());
    // An empty file succeeds without a read.
    return contents.empty() ? nullptr : block->Read(0, contents.data(), uint32_t(contents.size()));
}

ShaderInclude::ShaderInclude(const char* effectPath)
{
    m_folders.push_back(FolderOf(effectPath));
}

void ShaderInclude::PushFolder(const std::string& path)
{
    m_folders.push_back((m_folders.empty() ? std::string() : m_folders.back()) + FolderOf(path));
}

bool ShaderInclude::Open(const std::string& name, std::string* contents)
{
    const std::string& folder = m_folders.back();
    std::string path = folder.empty() ? name : folder + "/" + name;
    // The path is normalised in place, so the string must then be cut at its new terminator.
    KSL::NormalizePath(path.data());
    path.resize(std::char_traits<char>::length(path.c_str()));
    // Content names stay below the root the effect came from.
    if (KSL::CheckRelativePath(path.c_str()) || ReadShaderFile(path.c_str(), *contents)) {
        contents->clear();
        return false;
    }
    // Pushed even when the name has no folder part, so that the matching Close has an entry to
    // pop.
    PushFolder(name);
    return true;
}

void ShaderInclude::Close()
{
    // The effect's own folder stays at the bottom, since Open and GetBottomFolder need an entry.
    if (m_folders.size() > 1)
        m_folders.pop_back();
}

namespace {

// Records what the preprocessor opens.
class RecordingInclude final : public ShaderInclude {
public:
    using ShaderInclude::ShaderInclude;
    bool Open(const std::string& name, std::string* contents) override
    {
        // A file that cannot be opened is recorded with empty contents, so its name still counts.
        // The zero bytes keep names and contents apart.
        const bool opened = ShaderInclude::Open(name, contents);
        ((m_text += name) += '\0') += opened ? *contents : std::string();
        m_text += '\0';
        return opened;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

std::string IncludedText(const char* effectPath, const std::string& source, const ShaderVariant& variant)
{
    plat::FxMacro macros[kMaxShaderMacros];
    FillEffectMacros(macros, variant);
    RecordingInclude include(effectPath);
    plat::FxPreprocessed preprocessed;
    std::string messages;
    // Errors are the compiler's to report; what was opened up to them still counts.
    plat::FxPreprocess(source, macros, &include, &preprocessed, &messages);
    return include.Text();
}

} // namespace KR

#pragma once
// Opens the files an effect includes through the engine's file system, each relative to the folder
// of the file that includes it. Lives for one compilation.
#include "KR/dev/shaders/krShaderKey.h"
#include "platform/fx/fxTypes.h"

#include <string>
#include <vector>

namespace KR {

class ShaderInclude : public plat::FxInclude {
public:
    // The folder part of the effect's own path is the bottom of the folder stack.
    explicit ShaderInclude(const char* effectPath);

    // A copy of the top folder extended by the folder part of `path`.
    void PushFolder(const std::string& path);
    bool Open(const std::string& name, std::string* contents) override;
    void Close() override;

    const std::string& GetBottomFolder() const { return m_folders.front(); }

private:
    std::vector<std::string> m_folders;
};

// The whole file, read under the file-system lock; null or the error text.
const char* ReadShaderFile(const char* path, std::string& contents);

// The name and contents of every file the effect includes under the variant's macros, in the
// order the preprocessor opens them: with the source, what decides the compiled form.
std::string IncludedText(const char* effectPath, const std::string& source, const ShaderVariant& variant);

} // namespace KR

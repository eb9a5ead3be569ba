#pragma once
// Who asks for the textures requested on this thread while an instance lives (a material, a
// particle system), so that a texture with no file is named with what asked for it.
#include <string>

namespace KR {

class TextureRequester {
public:
    // `who` reads after "asked for by", as "the material Entities/Tower/object.mtl".
    explicit TextureRequester(std::string who);
    ~TextureRequester();
    TextureRequester(const TextureRequester&) = delete;
    TextureRequester& operator=(const TextureRequester&) = delete;

    // The innermost requester of this thread, or null.
    static const char* Current();

private:
    std::string m_who;
    const TextureRequester* m_outer;
};

} // namespace KR

/*
 * Keeps a per-thread chain of requester names through nested scope objects; Current returns the
 * innermost, so they must be destroyed in reverse order.
 */
#include "KR/dev/textures/krTextureRequester.h"

namespace KR {

namespace {
thread_local const TextureRequester* t_current = nullptr;
} // namespace

TextureRequester::TextureRequester(std::string who) : m_who(std::move(who)), m_outer(t_current)
{
    t_current = this;
}

TextureRequester::~TextureRequester()
{
    t_current = m_outer;
}

const char* TextureRequester::Current()
{
    return t_current ? t_current->m_who.c_str() : nullptr;
}

} // namespace KR

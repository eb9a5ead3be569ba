/*
 * Holds a down bit and a toggle bit for each virtual key in one atomic byte, so a reader sees both
 * change together.
 */
#include "platform/window/winKeySnapshot.h"

namespace plat {

namespace {
bool InRange(int vk)
{
    return vk > 0 && vk < 256;
}
} // namespace

void KeySnapshot::Press(int vk, bool repeat)
{
    if (!InRange(vk))
        return;
    // Auto-repeat must not flip the toggle. The load and store below are separate steps and rely
    // on a single writing thread.
    if (repeat)
        m_keys[vk].fetch_or(kDown);
    else
        m_keys[vk].store(uint8_t((m_keys[vk].load() ^ kToggled) | kDown));
}

void KeySnapshot::Release(int vk)
{
    if (InRange(vk))
        m_keys[vk].fetch_and(uint8_t(~kDown));
}

void KeySnapshot::ReleaseAll()
{
    for (auto& key : m_keys)
        key.fetch_and(uint8_t(~kDown));
}

bool KeySnapshot::IsDown(int vk) const
{
    return InRange(vk) && (m_keys[vk].load() & kDown);
}
bool KeySnapshot::IsToggled(int vk) const
{
    return InRange(vk) && (m_keys[vk].load() & kToggled);
}

} // namespace plat

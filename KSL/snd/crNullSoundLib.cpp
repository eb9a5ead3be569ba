/*
 * Remembers one volume per channel: Init sizes the list and zeroes it, and a channel outside that
 * range reads 0 and ignores writes.
 */
#include "KSL/snd/crNullSoundLib.h"

namespace KSL {

int NullSoundLib::GetVolume(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(m_volumes.size()))
        return 0;
    return m_volumes[channel];
}

void NullSoundLib::SetVolume(int channel, int percent)
{
    if (channel >= 0 && channel < static_cast<int>(m_volumes.size()))
        m_volumes[channel] = percent;
}

bool NullSoundLib::Init(int channelCount, void*)
{
    m_volumes.assign(channelCount > 0 ? channelCount : 0, 0);
    return true;
}

} // namespace KSL

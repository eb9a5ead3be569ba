/*
 * Chooses samples by weight: adding samples and silences builds one total, in which a silence has
 * a share but no entry, and a pick walks the samples until their summed weights pass a random
 * number.
 */
#include "KSL/snd/crSound.h"

#include "KSL/math/crRandom.h"
#include "KSL/snd/crSoundSystem.h"

#include <algorithm>

namespace KSL {

void CSound::AddSample(const char* file, int weight)
{
    weight = std::max(weight, 0); // a negative weight from a damaged file would break the pick
    m_samples.emplace_back(file);
    m_weights.push_back(weight);
    m_totalWeight += weight;
}

void CSound::AddSilence(int weight)
{
    m_totalWeight += std::max(weight, 0);
}

const char* CSound::PickSample()
{
    if (m_totalWeight == 0)
        return nullptr;
    int excluded = -1;
    int64_t total = m_totalWeight;
    if (m_lastPick != -1 && m_samples.size() > 2) {
        excluded = m_lastPick;
        total -= m_weights[excluded];
    }
    // The excluded sample may have held all the weight, and the modulo below needs a positive
    // total.
    if (total <= 0)
        return nullptr;
    // Samples of weight 3 and 1 plus a silence of 2 total 6: r from 0 to 2 gives the first, 3 the
    // second.
    const int64_t r = CRandom() % total;
    int64_t sum = 0;
    for (int i = 0; i < static_cast<int>(m_samples.size()); ++i) {
        if (i == excluded)
            continue;
        sum += m_weights[i];
        if (sum > r) {
            m_lastPick = i;
            return m_samples[i].c_str();
        }
    }
    return nullptr; // r fell into the silences' share
}

int CSound::GetMaxLength()
{
    if (m_maxLength == -1) {
        int longest = 0;
        for (const std::string& sample : m_samples)
            longest = std::max(longest, CSoundSystem::GetSampleLength(sample.c_str()));
        m_maxLength = longest;
    }
    return m_maxLength;
}

} // namespace KSL

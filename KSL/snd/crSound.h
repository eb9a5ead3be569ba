#pragma once
#include <cstdint>
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crStrID.h"

#include <string>
#include <vector>

namespace KSL {

// A sound description: the type it plays in, playback attributes and a weighted choice of sample
// files and silences. Used under the sound lock.
class CSound : public CRefCounted {
public:
    static constexpr int kDefaultMinDistance = 1000;

    // The next sample to play, or null for a silence or a description without samples. With more
    // than two samples the one picked last is never picked again at once.
    const char* PickSample();
    // The longest sample in ms, asked of the back end once.
    int GetMaxLength();

    void AddSample(const char* file, int weight);
    void AddSilence(int weight);

    StrID type;
    int offset = 0;
    int delay = 0; // kept for the world sound logic; plays do not use it
    bool looping = false;
    int minDistance = kDefaultMinDistance;

    const std::vector<std::string>& GetSamples() const { return m_samples; }
    int64_t GetTotalWeight() const { return m_totalWeight; }

private:
    int m_maxLength = -1;
    int m_lastPick = -1;
    int64_t m_totalWeight = 0; // weights come from description files: kept wide so many add up
    std::vector<std::string> m_samples;
    std::vector<int> m_weights;
};

} // namespace KSL

#include "KSL/math/crRandom.h"

#include <mutex>
#include <new>

#include "KSL/data/crPersist.h"

namespace KSL {

IRandomGenerator* g_pRandom = nullptr;

namespace {

thread_local uint32_t t_cRandomState = 1;

} // namespace

void SeedCRandom(uint32_t seed)
{
    t_cRandomState = seed;
}

int32_t CRandom()
{
    t_cRandomState = t_cRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((t_cRandomState >> 16) & 0x7FFF);
}

void RandomGenMercenneTwister::Seed(uint32_t seed)
{
    SeedCRandom(seed);
    for (uint32_t& word : m_state) {
        uint32_t high = static_cast<uint32_t>(CRandom());
        uint32_t low = static_cast<uint32_t>(CRandom());
        word = (high << 16) + low;
    }
    m_position = 0;
}

void RandomGenMercenneTwister::Twist()
{
    constexpr uint32_t kMatrix = 0x9908B0DFu;
    for (int i = 0; i < kWords; ++i) {
        uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kWords] & 0x7FFFFFFFu);
        m_state[i] = m_state[(i + 397) % kWords] ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0u);
    }
}

int32_t RandomGenMercenneTwister::Next()
{
    // A position read from a damaged save is brought back into the state.
    if (m_position >= kWords * 4) {
        Twist();
        m_position = 0;
    }
    const uint32_t word = m_state[m_position / 4];
    m_position += 4;
    // A negative word reads as its negation, taken unsigned: the word 0x80000000 has no positive
    // negation (negating it signed is undefined, and compilers then drop the mask), so it reads as 0
    // and Range never falls below its minimum.
    const uint32_t magnitude = (word & 0x80000000u) ? 0u - word : word;
    return static_cast<int32_t>(magnitude & 0x7FFFFFFFu);
}

int32_t RandomGenMercenneTwister::Range(int32_t min, int32_t max)
{
    if (min >= max)
        return min;
    // The span is taken unsigned: ranges wider than 2^31 would otherwise wrap and leave [min, max).
    const uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
    return static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(Next()) % span);
}

int32_t RandomGenMercenneTwister::Below(int32_t n)
{
    return Range(0, n);
}

const char* RandomGenMercenneTwister::Persist(IPersistStream* stream)
{
    // The section marker of the class; it neither writes nor reads anything.
    if (const char* error = stream->Reserved11(0))
        return error;
    int32_t position = static_cast<int32_t>(m_position);
    if (const char* error = stream->PersistInt(&position))
        return error;
    m_position = static_cast<uint32_t>(position);
    for (uint32_t& word : m_state)
        if (const char* error = stream->PersistUInt(&word))
            return error;
    return nullptr;
}

RandomGenMercenneTwister* CreateMersenneTwister()
{
    auto* generator = new (std::nothrow) RandomGenMercenneTwister();
    if (generator)
        generator->Seed(0);
    return generator;
}

namespace {

class SharedMersenneTwister final : public IRandomGenerator {
public:
    SharedMersenneTwister() { m_generator.Seed(0); }
    int32_t Range(int32_t min, int32_t max) override
    {
        std::lock_guard lock(m_lock);
        return m_generator.Range(min, max);
    }
    int32_t Below(int32_t n) override
    {
        std::lock_guard lock(m_lock);
        return m_generator.Below(n);
    }
    int32_t Next() override
    {
        std::lock_guard lock(m_lock);
        return m_generator.Next();
    }
    void Seed(uint32_t seed) override
    {
        std::lock_guard lock(m_lock);
        m_generator.Seed(seed);
    }
    const char* Persist(IPersistStream* stream) override
    {
        std::lock_guard lock(m_lock);
        return m_generator.Persist(stream);
    }

private:
    std::mutex m_lock;
    RandomGenMercenneTwister m_generator;
};

} // namespace

IRandomGenerator* CreateSharedMersenneTwister()
{
    return new (std::nothrow) SharedMersenneTwister();
}

} // namespace KSL

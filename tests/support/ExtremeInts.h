#pragma once
// Integers drawn for differential tests against exact models: the whole 32-bit range, its two ends,
// ordinary map values and zero, in about equal shares, so that both ordinary and extreme inputs are met.
#include <cstdint>
#include <random>

namespace testsupport {

// The number of random cases of a release run, a tenth under the sanitizers.
constexpr int Cases(int release)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return release / 10;
#else
    return release;
#endif
}

class ExtremeInts {
public:
    explicit ExtremeInts(uint64_t seed) : m_random(seed) {}

    int32_t Any()
    {
        switch (Below(5)) {
        case 0:
            return int32_t(uint32_t(m_random()));
        case 1:
            return INT32_MAX - int32_t(Below(1000));
        case 2:
            return INT32_MIN + int32_t(Below(1000));
        case 3:
            return int32_t(Below(200001)) - 100000;
        default:
            return int32_t(Below(3)) - 1;
        }
    }
    // 0 .. 2^31 - 1, with its end and small values as often as the rest.
    int32_t NonNegative()
    {
        const int32_t v = Any();
        return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v);
    }
    uint64_t Below(uint64_t n) { return m_random() % n; }

private:
    std::mt19937_64 m_random;
};

} // namespace testsupport

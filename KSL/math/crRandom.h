#pragma once
#include <cstdint>

namespace KSL {

class IPersistStream;

// A source of random numbers. A generator has no lock of its own: one that threads share is made
// with CreateSharedMersenneTwister; callers that need reproducible sequences own one.
class IRandomGenerator {
public:
    virtual ~IRandomGenerator() = default;
    // A value in min .. max - 1; min when min >= max (no value is drawn then).
    virtual int32_t Range(int32_t min, int32_t max) = 0;
    // Range(0, n).
    virtual int32_t Below(int32_t n) = 0;
    // The next raw value, never negative.
    virtual int32_t Next() = 0;
    virtual void Seed(uint32_t seed) = 0;
    // Null on success, else the stream's error text.
    virtual const char* Persist(IPersistStream* stream) = 0;
};

// The C run-time's generator as every peer runs it: x = x * 214013 + 2531011, yielding
// (x >> 16) & 0x7FFF. Its state belongs to the calling thread.
void SeedCRandom(uint32_t seed);
int32_t CRandom();

// Mersenne twister of 624 words seeded through CRandom and read without tempering, so that its
// sequence matches saved games and peers.
class RandomGenMercenneTwister : public IRandomGenerator {
public:
    static constexpr int kWords = 624;

    int32_t Range(int32_t min, int32_t max) override;
    int32_t Below(int32_t n) override;
    int32_t Next() override;
    void Seed(uint32_t seed) override;
    // The read position (as its byte offset) and the 624 state words: 2,500 bytes.
    const char* Persist(IPersistStream* stream) override;

private:
    void Twist();

    // Read position as a byte offset: 4 times the index of the next word, 0 .. 2496.
    uint32_t m_position = 0;
    uint32_t m_state[kWords] = {};
};

// A new generator seeded with 0, or null when memory is exhausted; the caller owns it.
RandomGenMercenneTwister* CreateMersenneTwister();

// The same generator behind a lock that each call holds, for threads to share; null when memory is
// exhausted.
IRandomGenerator* CreateSharedMersenneTwister();

// The global generator (scripts' AsyncRand, particles, placement), created during boot with
// CreateSharedMersenneTwister and deleted at shutdown.
extern IRandomGenerator* g_pRandom;

} // namespace KSL

#include "KSL/math/crRandom.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

// The SuperFastHash construction with its first final mixing, over unsigned bytes and
// little-endian 16-bit values.
uint32_t SuperFastHash(const std::string& bytes)
{
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const auto half = [&](size_t i) { return byte(i) | byte(i + 1) << 8; };
    uint32_t h = static_cast<uint32_t>(bytes.size());
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        h += half(i);
        const uint32_t t = (half(i + 2) << 11) ^ h;
        h = (h << 16) ^ t;
        h += h >> 11;
    }
    switch (bytes.size() - i) {
    case 3:
        h += half(i);
        h ^= h << 16;
        h ^= byte(i + 2) << 18;
        h += h >> 11;
        break;
    case 2:
        h += half(i);
        h ^= h << 11;
        h += h >> 17;
        break;
    case 1:
        h += byte(i);
        h ^= h << 10;
        h += h >> 1;
        break;
    default: break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    return h;
}

// Strings of every length up to 40 with any bytes, a number hashed as its decimal text, and a value
// of another type, which hashes to 0.
MODEL_JUDGE(HashAgreesWithThePublishedConstruction)
{
    Values values(81);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        std::string bytes(static_cast<size_t>(i % 41), '\0');
        for (char& c : bytes)
            c = static_cast<char>(values.Chance(2) ? 'a' + values.Int() % 26 : values.Int());
        rows.push_back(Row{bytes, values.Int()});
    }
    Compare("function(s, n) return SuperFastHash(s), SuperFastHash(n), SuperFastHash(point(0, 0)) end", rows,
            [](const Row& row) {
                return Answer(static_cast<int32_t>(SuperFastHash(std::get<std::string>(row[0]))),
                              static_cast<int32_t>(SuperFastHash(std::to_string(N(row, 1)))), 0);
            });
}

// A generator seeded again repeats its sequence, every answer lies in 0..n-1 (0 for n <= 0), and
// over a range of a thousand or more sixteen answers are not all the same.
// `generator` is "Sync" or "Async".
std::string RandomCallee(const std::string& generator)
{
    std::string callee =
        "function(seed, n) @SetSeed(seed) local drawn, inRange, varied = {}, true, false\n"
        "for i = 1, 16 do local v = @Rand(n) drawn[i] = v\n"
        "inRange = inRange and v >= 0 and (v < n or (n <= 0 and v == 0)) varied = varied or v ~= drawn[1] end\n"
        "@Rand(n) @SetSeed(seed) local repeats = true\n"
        "for i = 1, 16 do repeats = repeats and @Rand(n) == drawn[i] end\n"
        "return inRange, repeats, varied end";
    for (size_t at = callee.find('@'); at != std::string::npos; at = callee.find('@', at))
        callee.replace(at, 1, generator);
    return callee;
}

MODEL_JUDGE(RandomNumbersKeepTheirPromises)
{
    Values values(82);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i)
        rows.push_back(Row{values.Int(), values.Int()});
    const auto promised = [](const Row& row) {
        const std::string kept = Answer(true, true, true);
        return N(row, 1) >= 1000 ? kept : kept + "|" + Answer(true, true, false);
    };
    // The program's generator, as the boot creates it.
    KSL::IRandomGenerator* const previous = KSL::g_pRandom;
    KSL::g_pRandom = KSL::CreateSharedMersenneTwister();
    Compare(RandomCallee("Async").c_str(), rows, promised, AnyListed());
    delete KSL::g_pRandom;
    KSL::g_pRandom = previous;
    Compare(RandomCallee("Sync").c_str(), rows, promised, AnyListed());
}

} // namespace

#include "ScriptModelFixture.h"

namespace {

using namespace model;

// Rows of four numbers, or of one to five.
std::vector<Row> NumberRows(uint64_t seed, bool varying)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        Row row;
        while (row.size() < (varying ? 1 + static_cast<size_t>(i % 5) : 4))
            row.push_back(values.Int());
        rows.push_back(row);
    }
    return rows;
}

uint32_t Bits(int32_t v)
{
    return static_cast<uint32_t>(v);
}
int32_t Signed(uint32_t v)
{
    return static_cast<int32_t>(v);
}

MODEL_JUDGE(BitsAndFlagsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = NumberRows(71, false);
    Compare("function(a, b) return binary_and(a, b) end", rows,
            [](const Row& row) { return Answer(Signed(Bits(N(row, 0)) & Bits(N(row, 1)))); });
    Compare("function(a, b) return binary_or(a, b) end", rows,
            [](const Row& row) { return Answer(Signed(Bits(N(row, 0)) | Bits(N(row, 1)))); });
    Compare("function(a, b) return binary_xor(a, b) end", rows,
            [](const Row& row) { return Answer(Signed(Bits(N(row, 0)) ^ Bits(N(row, 1)))); });
    Compare("function(a, b) return IsFlagSet(a, b) end", rows,
            [](const Row& row) { return Answer((Bits(N(row, 0)) & Bits(N(row, 1))) != 0); });
    // The third number's parity stands for the switch.
    Compare("function(flags, mask, on) return SetFlag(flags, mask, on % 2 == 0) end", rows, [](const Row& row) {
        const uint32_t flags = Bits(N(row, 0)), mask = Bits(N(row, 1));
        return Answer(Signed(N(row, 2) % 2 == 0 ? flags | mask : flags & ~mask));
    });
    // Every argument of the row, however many.
    Compare("Min", NumberRows(73, true), [](const Row& row) {
        int32_t least = INT32_MAX;
        for (size_t i = 0; i < row.size(); ++i)
            least = std::min(least, N(row, i));
        return Answer(least);
    });
}

// Components clamped to 0..255 and packed as 0xAARRGGBB; a setter keeps the other three bit for bit.
MODEL_JUDGE(ColoursAgreeWithTheExactModel)
{
    const std::vector<Row> rows = NumberRows(72, false);
    const auto byte = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    Compare("RGBA", rows, [&](const Row& row) {
        return Answer(Signed(byte(N(row, 3)) << 24 | byte(N(row, 0)) << 16 | byte(N(row, 1)) << 8 | byte(N(row, 2))));
    });
    Compare("function(c) return GetRGB(c) end", rows, [](const Row& row) {
        const uint32_t c = Bits(N(row, 0));
        return Answer(Signed(c >> 16 & 255), Signed(c >> 8 & 255), Signed(c & 255));
    });
    Compare("function(c, v) return SetG(c, v), SetB(c, v) end", rows, [&](const Row& row) {
        const uint32_t c = Bits(N(row, 0)), v = byte(N(row, 1));
        return Answer(Signed((c & 0xFFFF00FFu) | v << 8), Signed((c & 0xFFFFFF00u) | v));
    });
    // Each channel a0 + (a1 - a0) * t in single precision at t = numerator / denominator, truncated
    // toward zero and kept to 8 bits (factors outside 0..1 extrapolate and wrap); colour1 for a zero
    // denominator.
    Compare("InterpolateRGB", rows, [](const Row& row) {
        const uint32_t c1 = Bits(N(row, 0)), c2 = Bits(N(row, 1));
        const int32_t numerator = N(row, 2), denominator = N(row, 3);
        if (denominator == 0)
            return Answer(Signed(c1));
        const float t = static_cast<float>(numerator) / static_cast<float>(denominator);
        uint32_t blend = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t a0 = static_cast<int32_t>(c1 >> shift & 255), a1 = static_cast<int32_t>(c2 >> shift & 255);
            const float v = static_cast<float>(a1 - a0) * t + static_cast<float>(a0);
            const Int128 whole = static_cast<Int128>(std::trunc(static_cast<long double>(v)));
            blend |= static_cast<uint32_t>(static_cast<UInt128>(whole) & 255) << shift;
        }
        return Answer(Signed(blend));
    });
}

} // namespace

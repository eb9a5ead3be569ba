#include "ScriptModelFixture.h"

namespace {

using namespace model;

// Rows of one or of three numbers.
std::vector<Row> NumberRows(uint64_t seed, bool three)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i)
        rows.push_back(three ? Row{values.Int(), values.Int(), values.Int()} : Row{values.Int()});
    return rows;
}

// The integer functions whose answers are plain numbers: exact, or refused where the answer has no
// 32-bit value (abs of the least integer reports and answers 0).
MODEL_JUDGE(IntegerMathsAgreesWithTheExactModel)
{
    const std::vector<Row> ones = NumberRows(21, false);
    Compare("abs", ones, [](const Row& row) {
        const Int128 v = N(row, 0);
        return Answer(FitsInt32(v < 0 ? -v : v) ? Low32(v < 0 ? -v : v) : 0);
    });
    Compare("sqrt", ones, [](const Row& row) {
        const int32_t n = N(row, 0);
        return Answer(n < 0 ? 0 : static_cast<int32_t>(ISqrt(static_cast<UInt128>(n))));
    });
    Compare("AngleNormalize", ones, [](const Row& row) {
        const Int128 v = N(row, 0);
        return Answer(Low32(((v % 360) + 360) % 360));
    });
    const std::vector<Row> threes = NumberRows(22, true);
    Compare("Clamp", threes, [](const Row& row) {
        const int32_t v = N(row, 0), low = N(row, 1), high = N(row, 2);
        return Answer(v < low ? low : std::min(v, high));
    });
    Compare("Max", threes, [](const Row& row) { return Answer(std::max({N(row, 0), N(row, 1), N(row, 2)})); });
}

// Colours pack components clamped to 0..255; the setters replace one byte and keep the others.
MODEL_JUDGE(ColourPackingAgreesWithTheExactModel)
{
    const std::vector<Row> rows = NumberRows(23, true);
    const auto byte = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    Compare("RGB", rows, [&](const Row& row) {
        return Answer(
            static_cast<int32_t>(0xFF000000u | byte(N(row, 0)) << 16 | byte(N(row, 1)) << 8 | byte(N(row, 2))));
    });
    Compare("function(c, v) return SetR(c, v), SetA(c, v) end", rows, [&](const Row& row) {
        const uint32_t c = static_cast<uint32_t>(N(row, 0)), v = byte(N(row, 1));
        return Answer(static_cast<int32_t>((c & 0xFF00FFFFu) | v << 16),
                      static_cast<int32_t>((c & 0x00FFFFFFu) | v << 24));
    });
    Compare("function(c) return GetRGBA(c) end", rows, [](const Row& row) {
        const uint32_t c = static_cast<uint32_t>(N(row, 0));
        return Answer(int32_t((c >> 16) & 255), int32_t((c >> 8) & 255), int32_t(c & 255), int32_t(c >> 24));
    });
    Compare("function(a, b) return xor(a, b) end", rows, [](const Row& row) { return Answer(N(row, 0) ^ N(row, 1)); });
    // The generator's step, its value reduced by a non-zero range.
    Compare("function(seed, n) return BraidRandom(seed, n) end", rows, [](const Row& row) {
        const uint32_t x = static_cast<uint32_t>(N(row, 0)) * 2147001325u + 715136305u;
        const uint32_t next = ((x << 16) | (x >> 16)) ^ 0x31415926u;
        const Int128 value = next & 0x7fffffffu, n = N(row, 1);
        return Answer(static_cast<int32_t>(next), static_cast<int32_t>(n == 0 ? value : value % n));
    });
}

// Vectors longer than the largest integer once came back with a negative length and the opposite
// angle.
MODEL_JUDGE(AngleBetweenLongVectors)
{
    const std::vector<Row> rows = {
        {Point(INT32_MIN, INT32_MIN), Point(1, 1)},
        {Point(-2000000000, -2000000000), Point(1, 1)},
        {Point(-2000000000, -2000000000), Point(2000000000, 2000000000)},
        {Point(2000000000, -2000000000), Point(1, 1)},
    };
    const std::string expected[] = {"180", "180", "180", "90"};
    Compare("AngleBetweenVectors", rows, [&](const Row& row) { return expected[&row - rows.data()]; });
}

} // namespace

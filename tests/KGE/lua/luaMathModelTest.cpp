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
TEST_F(ScriptModelTest, IntegerMathsAgreesWithTheExactModel)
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
    Compare("Max", threes,
            [](const Row& row) { return Answer(std::max({N(row, 0), N(row, 1), N(row, 2)})); });
}

// Vectors longer than the largest integer once came back with a negative length and the opposite
// angle.
TEST_F(ScriptModelTest, AngleBetweenLongVectors)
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

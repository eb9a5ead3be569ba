/*
 * Checks three script overlap functions against models worked out in wide integers. One loop draws
 * the rows for all three tests, then fixed rows near the top of the 32-bit range are appended.
 * Each Compare call pairs one list of rows with a lambda that derives the expected answer from the
 * same row.
 */
#include "ScriptModelFixture.h"

namespace {

using namespace model;

// Boxes and spheres as the world units mean them: the renderer's scale of 1/100 keeps every order,
// so the exact tests are integer comparisons, and the spheres' float tolerance of 0.001 is 10 square
// world units.
MODEL_JUDGE(OverlapTestsAgreeWithTheExactModel)
{
    Values values(41);
    std::vector<Row> boxes, spheres, boxSpheres;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point a = values.Solid(), b = values.Chance(2) ? values.Near(a) : values.Solid();
        const Point c = values.Chance(2) ? values.Near(b) : values.Any();
        const Point d = values.Chance(2) ? values.Near(c) : values.Solid();
        boxes.push_back(Row{Box(a, b), Box(c, d)});
        spheres.push_back(Row{a, values.Int(), values.Chance(2) ? values.Near(a) : c, values.Int()});
        boxSpheres.push_back(Row{Box(a, b), c, values.Int()});
    }
    // The gap on x is one unit, 1999999999 against 2000000000, and both round to the same 32-bit
    // float, yet the answer must be apart.
    boxes.push_back(
        Row{Box(Point(0, 0, 0), Point(1999999999, 10, 10)), Box(Point(2000000000, 0, 0), Point(2000000010, 10, 10))});
    spheres.push_back(Row{Point(0, 0, 0), 1000000000, Point(2000000100, 0, 0), 1000000000});
    boxSpheres.push_back(Row{Box(Point(2000000000, 0, 0), Point(2000000010, 10, 10)), Point(1999999000, 5, 5), 999});
    Compare("AABBTestAABB", boxes, [](const Row& row) {
        const Box &p = std::get<Box>(row[0]), &q = std::get<Box>(row[1]);
        // The comparisons are strict, so boxes that share only a face still overlap.
        const bool apart = p.min.x > q.max.x || q.min.x > p.max.x || p.min.y > q.max.y || q.min.y > p.max.y ||
                           p.min.z > q.max.z || q.min.z > p.max.z;
        return Answer(!apart);
    });
    Compare("SphereTestSphere", spheres, [](const Row& row) {
        const Point &c1 = P(row, 0), &c2 = P(row, 2);
        // Widened before subtracting, since a difference of 32-bit coordinates can need 33 bits
        // and its square more than 64.
        const Int128 dx = Int128(c1.x) - c2.x, dy = Int128(c1.y) - c2.y, dz = Int128(c1.z) - c2.z;
        const Int128 reach = Int128(N(row, 1)) + N(row, 3);
        return Answer(!(dx * dx + dy * dy + dz * dz > reach * reach + 10));
    });
    Compare("AABBTestSphere", boxSpheres, [](const Row& row) {
        const Box& b = std::get<Box>(row[0]);
        const Point& c = P(row, 1);
        const Int128 r = N(row, 2);
        // The box grows by r along each axis and its corners are not rounded.
        const auto apart = [r](int32_t lo, int32_t hi, int32_t v) { return lo > v + r || hi < v - r; };
        return Answer(!(apart(b.min.x, b.max.x, c.x) || apart(b.min.y, b.max.y, c.y) || apart(b.min.z, b.max.z, c.z)));
    });
}

} // namespace

#include <cmath>

#include "KGE/pf/navmesh/pfPieceCheck.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using PieceCheckTest = NavMeshTest;

// The checks keep what they found of the last set of pieces; checking a set again, against another
// tolerance or after another set of as many pieces, must answer as a check afresh would.
TEST_F(PieceCheckTest, ChecksAgainAsAfresh)
{
    const NavPolygon a = Square(0, 0, 100, 100), b = Square(200, 0, 300, 100);
    // The first two overlap by 2000, the last two by 4000: 6000 in all, as much as they exceed A by.
    const NavPolygonList overlapping = {Square(0, 0, 60, 100), Square(40, 0, 100, 100), Square(60, 0, 100, 100)};
    // As many pieces, tiling A.
    const NavPolygonList tiling = {Square(0, 0, 30, 100), Square(30, 0, 60, 100), Square(60, 0, 100, 100)};
    const struct {
        const NavPolygonList* pieces;
        double tolerance;
        double stray;
    } cases[] = {
        // Cut short at the first pair's overlap, which the next check must not take for the sum.
        {&overlapping, 401, INFINITY},
        {&overlapping, 5000, INFINITY},
        {&overlapping, 1e5, 6000},
        {&overlapping, 5000, INFINITY},
        {&tiling, 401, 0},
        {&overlapping, 1e5, 6000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrayFromDifference(*c.pieces, a, b, c.tolerance), c.stray) << "tolerance " << c.tolerance;
}

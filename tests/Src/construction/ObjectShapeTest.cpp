// Construction shapes of objects in a small world: which surfaces give the footprint, units,
// placement descriptors and composites of several objects.
#include "ConstructionWorldFixture.h"

#include "Src/construction/ObjectShape.h"

namespace {

using KSL::Point;
using ObjectShapeTest = ConstructionWorldTest;

TEST_F(ObjectShapeTest, FootprintComesFromBuildElseBlockpassElseWalkSurfaces)
{
    EXPECT_EQ(AxisBox(RelativeFootprint("House")), KSL::Box(Point(-200, -100), Point(200, 100)));
    EXPECT_EQ(AxisBox(RelativeFootprint("Shed")), KSL::Box(Point(0, 0), Point(100, 100)));
    EXPECT_EQ(AxisBox(RelativeFootprint("Hut")), KSL::Box(Point(0, 0), Point(300, 300)));
    // A quarter turn (5400 arc-minutes) swaps the house's extents.
    EXPECT_EQ(AxisBox(RelativeFootprint("House", 5400)), KSL::Box(Point(-100, -200), Point(100, 200)));
}

TEST_F(ObjectShapeTest, UnitsOccupyAnOctagonWhateverTheirEntity)
{
    // Half-size UnitsPlaceBorder + min(radius, 1): 251 for a radius of 40, 250 for a radius of 0.
    EXPECT_EQ(AxisBox(RelativeFootprint("Guard")), KSL::Box(Point(-251, -251), Point(252, 252)));
    EXPECT_EQ(AxisBox(RelativeFootprint("Scout")), KSL::Box(Point(-250, -250), Point(251, 251)));
    EXPECT_EQ(RelativeFootprint("Guard").size(), 8u);
}

TEST_F(ObjectShapeTest, PlaceDescriptorAnglesScaleAndHalfTurn)
{
    KGE::GameObject* object = Place("House", Point(1000, 1000));
    ASSERT_NE(object, nullptr);
    struct Case {
        int16_t minutes;
        int32_t degrees;
    } cases[] = {{-60, 359}, {21660 - 21600, 1}, {59, 0}, {-59, 0}, {5400, 90}, {21599, 359}};
    for (const Case& c : cases) {
        object->angle = c.minutes;
        EXPECT_EQ(MakePlaceDesc(object).angle, c.degrees) << c.minutes;
    }
    object->angle = 0;
    object->scale = 0;
    object->flags |= KGE::kGofMirrored;
    const PlaceDesc desc = MakePlaceDesc(object);
    EXPECT_EQ(desc.scale, 100);
    EXPECT_TRUE(desc.halfTurn);
    EXPECT_EQ(desc.entityFile, "House");
    // The half turn negates the footprint only, so the service area stays on the +y side.
    const ConstructionShape shape = BuildObjectShape(desc);
    EXPECT_LT(shape.footprint[0][0].y - desc.pos.y, 200);
    EXPECT_GE(OctBounds::OfPolygon(shape.service[0]).axis.min.y - desc.pos.y, 200);
}

TEST_F(ObjectShapeTest, CompositeMergesHullsAndKeepsTheFirstObjectsHeights)
{
    KGE::GameObject* hut = Place("Hut", Point(1000, 1000));
    KGE::GameObject* house = Place("House", Point(2000, 1000));
    ASSERT_TRUE(hut && house);
    const PlaceDesc hutDesc = MakePlaceDesc(hut);
    ConstructionShape composite;
    ASSERT_TRUE(BuildCompositeShape({nullptr, hut, house}, 0, false, composite));
    ASSERT_EQ(composite.footprint.size(), 1u);
    const KSL::Box box = AxisBox(composite.footprint[0]);
    EXPECT_EQ(box.min.x, 1000);
    EXPECT_EQ(box.max.x, 2200);
    EXPECT_EQ(composite.zMin, hutDesc.pos.z + 100);
    EXPECT_EQ(composite.zMax, hutDesc.pos.z + 100);

    // Grown by 50, the hull reaches 50 further out.
    ASSERT_TRUE(BuildCompositeShape({hut, house}, 50, false, composite));
    EXPECT_EQ(AxisBox(composite.footprint[0]).max.x, 2250);

    // One object and no growth: its own shape.
    ASSERT_TRUE(BuildCompositeShape({house}, 0, false, composite));
    EXPECT_EQ(composite.service.size(), 1u);

    KGE::GameObject* lost = Place("House", KGE::ptInvalidPos);
    ASSERT_NE(lost, nullptr);
    EXPECT_FALSE(BuildCompositeShape({lost}, 0, false, composite));
    EXPECT_FALSE(BuildCompositeShape({lost, nullptr}, 20, false, composite));
    EXPECT_FALSE(BuildCompositeShape({}, 0, false, composite));
}

} // namespace

// The vertex fill on the null back end: which records share a run, how shapes are clipped, where
// vertices land in clip units, and a vertex buffer that may not grow.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"

namespace {

using namespace KR::UIL;

// Gives each test a small image that goes into the atlas and one too large for it. The tests
// record draw calls, run Frame() and then inspect the batches and the vertices it left in the
// state.
class Fill : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        uitest::WriteImage("ui/icon.tga", 8, 8, 0xFF336699u);
        // Wider than 1024, half the 2048 columns of the atlas, so it gets a texture of its own.
        uitest::WriteImage("ui/huge.tga", 1100, 20, 0xFF000000u);
    }
    std::vector<int32_t> BatchKinds()
    {
        std::vector<int32_t> kinds;
        for (const Batch& batch : State().batches)
            kinds.push_back(batch.kind);
        return kinds;
    }
    // The source box matters: with an empty one the call would record a texture, which is drawn as
    // a separate quad.
    void Icon(const KSL::Box& box, float angle = 0.0f)
    {
        DrawImage(box, "ui/icon.tga", {{0, 0}, {8, 8}}, 0xFFFFFFFFu, 0, angle, nullptr);
    }
    // The vertices the last fill uploaded.
    std::vector<Vertex> Vertices(const Batch& batch)
    {
        // Valid after Frame() has filled the buffer. firstVertex counts vertices and not bytes, so
        // the cast comes before the addition.
        const auto* bytes = State().vertexBuffer.GetBuffer()->CpuBytes();
        const auto* first = reinterpret_cast<const Vertex*>(bytes) + batch.firstVertex;
        return {first, first + batch.vertexCount};
    }
};

TEST_F(Fill, AtlasImagesAndShapesShareOneRunUntilALineComes)
{
    for (int i = 0; i < 100; ++i) {
        const KSL::Box box{{i, i}, {i + 10, i + 10}};
        if (i % 2)
            DrawSolidRect(box, 0xFF00FF00u, 0);
        else
            Icon(box);
    }
    Frame();
    ASSERT_EQ(BatchKinds(), (std::vector<int32_t>{kBatchTriangles}));
    // Two triangles of three vertices for each of the 100 records.
    EXPECT_EQ(State().batches[0].vertexCount, 600);

    State().records.clear();
    DrawSolidRect({{0, 0}, {5, 5}}, 0xFFFFFFFFu, 0);
    DrawLine({5, 5}, {50, 50}, 0xFFFFFFFFu, 0);
    DrawSolidRect({{50, 50}, {60, 60}}, 0xFFFFFFFFu, 0);
    State().redraw = true;
    Frame();
    // The two rectangles are not joined across the line, which keeps the drawing order.
    EXPECT_EQ(BatchKinds(), (std::vector<int32_t>{kBatchTriangles, kBatchLines, kBatchTriangles}));
}

TEST_F(Fill, VerticesSitOnPixelEdgesInClipUnitsWithYDownward)
{
    // The last argument is the desaturation on a byte scale: 51 / 255 = 0.2.
    DrawSolidRect({{0, 0}, {kWidth, kHeight}}, 0x80FF0000u, 51);
    Frame();
    const std::vector<Vertex> v = Vertices(State().batches.at(0));
    ASSERT_EQ(v.size(), 6u);
    // An edge at x lands at (x - 0.5) * 2 / width - 1. The y formula has the same sign, so y grows
    // downward.
    EXPECT_FLOAT_EQ(v[0].x, -0.5f * 2.0f / kWidth - 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, -0.5f * 2.0f / kHeight - 1.0f);
    EXPECT_FLOAT_EQ(v[5].x, (kWidth - 0.5f) * 2.0f / kWidth - 1.0f);
    EXPECT_FLOAT_EQ(v[5].y, (kHeight - 0.5f) * 2.0f / kHeight - 1.0f);
    EXPECT_EQ(v[0].color, 0x80FF0000u);
    EXPECT_FLOAT_EQ(v[0].desat, 0.2f);
    EXPECT_FLOAT_EQ(v[0].u, 1.0f / 2048) << "the middle of the white block";
}

TEST_F(Fill, TrianglesAreCutToTheClipAndTurnedImagesAreNot)
{
    SetClipRect({{0, 0}, {100, 100}});
    DrawSolidTriangle({200, 200}, {300, 200}, {250, 300}, 0xFFFFFFFFu, 0);
    Frame();
    EXPECT_TRUE(State().batches.empty() || State().batches[0].vertexCount == 0) << "outside: no vertices";

    State().records.clear();
    DrawSolidTriangle({60, 60}, {160, 90}, {90, 160}, 0xFFFFFFFFu, 0);
    State().redraw = true;
    Frame();
    ASSERT_EQ(State().batches.size(), 1u);
    const int32_t count = State().batches[0].vertexCount;
    EXPECT_EQ(count % 3, 0);
    EXPECT_GT(count, 3) << "cut by the clip's corner: a fan";
    // A triangle cut by four sides gains at most one corner a side: 7 corners make a fan of 5
    // triangles, or 15 vertices. This one becomes a four-sided shape with corners (60,60),
    // (100,72), (100,100) and (72,100), so 6 vertices.
    EXPECT_LE(count, 15);
    for (const Vertex& vertex : Vertices(State().batches[0]))
        EXPECT_LE(vertex.x, (100 - 0.5f) * 2.0f / kWidth - 1.0f + 1e-5f);

    State().records.clear();
    Icon({{90, 90}, {130, 130}}, 45.0f);
    State().redraw = true;
    Frame();
    float right = -10;
    for (const Vertex& vertex : Vertices(State().batches.at(0)))
        right = std::max(right, vertex.x);
    // The box is 40 wide and turns about its centre at 110; half its diagonal is about 28.3, so
    // its corner reaches about 138, beyond both the box and the clip at 100.
    EXPECT_GT(right, (130 - 0.5f) * 2.0f / kWidth - 1.0f) << "a turned image reaches past the clip";
}

TEST_F(Fill, ImagesOfTheirOwnAndTexturesAreQuadsInDrawingOrder)
{
    DrawSolidRect({{0, 0}, {5, 5}}, 0xFFFFFFFFu, 0);
    DrawImage({{0, 0}, {100, 10}}, "ui/huge.tga", {{0, 0}, {1100, 20}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    // This image is small enough for the atlas, but the empty source box makes it a texture and so
    // a quad.
    DrawImage({{0, 0}, {8, 8}}, "ui/icon.tga", {}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
    DrawSolidRect({{5, 5}, {9, 9}}, 0xFFFFFFFFu, 0);
    Frame();
    EXPECT_EQ(BatchKinds(), (std::vector<int32_t>{kBatchTriangles, kBatchQuad, kBatchQuad, kBatchTriangles}));
    EXPECT_NE(State().batches[1].texture, nullptr);
    EXPECT_NE(State().batches[1].texture, State().videoAtlas) << "the huge image has a texture of its own";
    EXPECT_EQ(State().batches[1].textureWidth, 1100);
}

TEST_F(Fill, ABufferThatMayNotGrowDrawsOnlyWhatItHolds)
{
    vars.Set(KR::cv::kr_UIL_DoGrow, 0);
    vars.Set(KR::cv::kr_UIL_NumVertices, 12);
    DrawSolidRect({{0, 0}, {5, 5}}, 0xFFFFFFFFu, 0);
    Frame();
    // Read back, since the buffer may be larger than the 12 vertices asked for.
    const uint32_t capacity = State().vertexCapacity;
    ASSERT_GE(capacity, 12u);
    // More rectangles than fit at 6 vertices each: a capacity of 12 gives 6 new ones, which want
    // 36 vertices. The draws then stop at 12 / 3 = 4 triangles.
    for (uint32_t i = 0; i < capacity / 6 + 4; ++i)
        DrawSolidRect({{0, 0}, {5, 5}}, 0xFFFFFFFFu, 0);
    State().redraw = true;
    Frame();
    EXPECT_EQ(State().vertexCapacity, capacity);
    EXPECT_EQ(KR::s_pDevice->Counters().primitives, capacity / 3) << "the frame's draws";
    vars.Set(KR::cv::kr_UIL_DoGrow, 1);
    vars.Set(KR::cv::kr_UIL_NumVertices, 1024);
}

} // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KSL/core/crErrorKinds.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crHierarchicalBitGrid.h"
#include "KSL/math/crRandom.h"
#include "MathPrinters.h"
#include "support/PersistBytes.h"

using namespace KSL;

namespace {

constexpr int32_t NH = Point::NoHeight;

std::string Fixture(const char* name)
{
    std::ifstream file(std::string(std::getenv("ENGINE_FIXTURES")) + "/math/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string Word(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// Writes through one persist routine into memory and returns the bytes.
template <class Fn>
std::string Written(Fn persist)
{
    return testsupport::PersistedBytes([&](IPersistStream* stream) { EXPECT_EQ(persist(stream), nullptr); });
}

} // namespace

TEST(MathPersist, PointsAndBoxesKeepTheMarker)
{
    Point p(1, -2, NH);
    Box b(Point(-5, 6, 7), Point(8, 9, NH));
    std::string bytes = Written([&](IPersistStream* s) {
        if (const char* e = p.Persist(s))
            return e;
        return PersistBox(s, b);
    });
    EXPECT_EQ(bytes, Fixture("point_box.bin"));

    auto reader = testsupport::PersistReader(bytes);
    Point q;
    Box c;
    ASSERT_EQ(q.Persist(reader.Get()), nullptr);
    ASSERT_EQ(PersistBox(reader.Get(), c), nullptr);
    EXPECT_EQ(q, p);
    EXPECT_EQ(c, b);
    EXPECT_NE(q.Persist(reader.Get()), nullptr); // past the end
}

TEST(MathPersist, PackedAxisAngle)
{
    PackedAxisAngle record{1, -2, 4096, -7200};
    std::string bytes = Written([&](IPersistStream* s) { return PersistPackedAxisAngle(record, s); });
    EXPECT_EQ(bytes, Fixture("axis_angle.bin"));
    PackedAxisAngle back{};
    auto reader = testsupport::PersistReader(bytes);
    ASSERT_EQ(PersistPackedAxisAngle(back, reader.Get()), nullptr);
    EXPECT_EQ(back.z, 4096);
    EXPECT_EQ(back.angle, -7200);
}

TEST(MathPersist, TwisterContinuesItsSequenceAfterALoad)
{
    RandomGenMercenneTwister g;
    g.Seed(1);
    for (int i = 0; i < 10; ++i)
        g.Next();
    std::string bytes = Written([&](IPersistStream* s) { return g.Persist(s); });
    ASSERT_EQ(bytes.size(), 2500u);
    EXPECT_EQ(bytes, Fixture("twister_seed1_after10.bin"));

    RandomGenMercenneTwister restored;
    auto reader = testsupport::PersistReader(bytes);
    ASSERT_EQ(restored.Persist(reader.Get()), nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(restored.Next(), g.Next()) << i;
}

TEST(MathPersist, TwisterWordWithoutPositiveNegationStaysInRange)
{
    // A state whose next word is 0x80000000: its negation is itself, which would put Range below
    // its minimum.
    std::string state = Word(0) + Word(0x80000000u) + Word(0x80000000u) + Word(0x80000001u);
    state += std::string(2500 - state.size(), '\0');
    RandomGenMercenneTwister g;
    auto reader = testsupport::PersistReader(state);
    ASSERT_EQ(g.Persist(reader.Get()), nullptr);
    EXPECT_EQ(g.Next(), 0);
    EXPECT_EQ(g.Range(5, 10), 5);
    EXPECT_EQ(g.Next(), 0x7FFFFFFF);
}

TEST(MathPersist, GridWritesKindsAndArrays)
{
    HierarchicalBitGrid32 grid(64, 96);
    grid.SetRange(0, 30, 31, true);
    for (uint32_t y = 0; y < 32; ++y)
        grid.SetRange(y, 32, 63, true);
    grid.CompactAll();
    std::string bytes = Written([&](IPersistStream* s) { return grid.Persist(s); });
    EXPECT_EQ(bytes, Fixture("grid32_96x64.bin"));

    HierarchicalBitGrid32 back;
    auto reader = testsupport::PersistReader(bytes);
    ASSERT_EQ(back.Persist(reader.Get()), nullptr);
    EXPECT_EQ(back.Width(), 96u);
    EXPECT_EQ(back.Height(), 64u);
    EXPECT_EQ(back.BlockEntry(1), 1u); // uniform entries come back without arrays
    EXPECT_EQ(back.BlockEntry(2), 0u);
    EXPECT_GT(back.BlockEntry(0), 1u);
    EXPECT_EQ(back.Hash(), grid.Hash());
    EXPECT_TRUE(back.Get(0, 31));
    EXPECT_FALSE(back.Get(1, 31));
}

TEST(MathPersist, GridsTravelThroughTheFactoryByTag)
{
    auto* grid = new HierarchicalBitGrid64(64, 128, true);
    grid->SetBit(3, 100, false);
    std::string bytes = Written([&](IPersistStream* s) {
        IPersistent* object = grid;
        return s->PersistPtr(&object);
    });
    EXPECT_EQ(bytes.substr(0, 4), Word(0x74726772u)); // trgr
    auto reader = testsupport::PersistReader(bytes);
    IPersistent* object = nullptr;
    ASSERT_EQ(reader->PersistPtr(&object), nullptr);
    std::unique_ptr<IPersistent> owned(object);
    auto* back = dynamic_cast<HierarchicalBitGrid64*>(object);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Hash(), grid->Hash());
    EXPECT_FALSE(back->Get(3, 100));
    EXPECT_TRUE(back->Get(3, 101));
    delete grid;
}

TEST(MathPersist, DamagedGridsAreRefusedAndLeftEmpty)
{
    const std::string good = Fixture("grid32_96x64.bin");
    auto header = [](uint32_t w, uint32_t h, uint32_t bpr, uint32_t rows, uint32_t edge) {
        return Word(w) + Word(h) + Word(bpr) + Word(rows) + Word(edge);
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"other block edge", header(96, 64, 3, 2, 64) + good.substr(20)},
        {"blocks disagree with width", header(96, 64, 4, 2, 32) + good.substr(20)},
        {"blocks disagree with height", header(96, 64, 3, 3, 32) + good.substr(20)},
        {"table product wraps in 32 bits", header(0x80000000u, 0x1000u * 32, 0x80000000u / 32, 0x1000u, 32)},
        {"huge table", header(0xFFFFFFE0u, 0xFFFFFFE0u, 0xFFFFFFE0u / 32, 0xFFFFFFE0u / 32, 32)},
        {"truncated array", good.substr(0, 100)},
        {"missing kinds", good.substr(0, 160)},
        {"unknown block kind", good.substr(0, 20) + Word(7) + good.substr(24)},
    };
    for (const auto& c : cases) {
        HierarchicalBitGrid32 grid(32, 32, true);
        auto reader = testsupport::PersistReader(c.bytes);
        EXPECT_NE(grid.Persist(reader.Get()), nullptr) << c.what;
        EXPECT_EQ(grid.Width(), 0u) << c.what;
        EXPECT_EQ(grid.BlocksPerRow(), 0u) << c.what;
        EXPECT_EQ(grid.Hash(), 0x6f3e125du) << c.what;
    }
    HierarchicalBitGrid32 grid;
    auto reader = testsupport::PersistReader(header(96, 64, 3, 2, 64));
    EXPECT_EQ(grid.Persist(reader.Get()), Error::PersistError);
}

// Sides that are not a multiple of the block edge would address cells past the block table. The
// files' first byte chose how the fuzzer read them: 1 the grid itself, 0 through a persisted pointer.
TEST(MathPersist, GridsWhoseSidesAreNotWholeBlocksAreRefused)
{
    const std::string height70 = Fixture("grid_height70.bin").substr(1);
    HierarchicalBitGrid64 grid;
    auto reader = testsupport::PersistReader(height70);
    EXPECT_EQ(grid.Persist(reader.Get()), Error::PersistError);
    EXPECT_EQ(grid.Height(), 0u);

    const std::string height32 = Fixture("grid_obj_height32_null.bin").substr(1);
    IPersistent* object = nullptr;
    auto pointerReader = testsupport::PersistReader(height32);
    EXPECT_NE(pointerReader->PersistPtr(&object), nullptr);
    std::unique_ptr<IPersistent> owned(object);
    auto* read = dynamic_cast<HierarchicalBitGrid64*>(object);
    EXPECT_TRUE(!read || read->Height() == 0u);
}

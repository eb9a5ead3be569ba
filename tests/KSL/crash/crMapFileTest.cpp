/*
 * Loads linker map files and turns addresses into symbol names, both from small fixtures and from
 * the map of this test program. Find picks the last symbol at or below an address, and
 * FormatSymbol and GetPlainName turn that symbol into text. The loaded map is shared state, so
 * each test that loads one frees it at its end. The last test checks the name shortening, which
 * needs no map.
 */
#include "KSL/crash/crParsemap.h"
#include "KSL/crash/crSymbolNames.h"
#include "platform/crash/crashModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// ENGINE_FIXTURES must be set before the tests run, since a string cannot be built from the null
// that getenv returns otherwise.
std::string Fixture(const char* name)
{
    return std::string(getenv("ENGINE_FIXTURES")) + "/crash/" + name;
}

std::string Format(uintptr_t address)
{
    char out[256] = "";
    // FormatSymbol refuses addresses that make no call line, and the marker text lets the tests
    // compare that outcome like any other.
    if (!KSL::MapFile::FormatSymbol(KSL::MapFile::Find(address), address, out, sizeof out))
        return "(none)";
    return out;
}

} // namespace

// Referenced by address below, so that it is in the program's map file.
__attribute__((noinline)) int MapFileProbeFunction(int x)
{
    return x * 3 + 1;
}

TEST(MapFile, ReadsTheSymbolsOfALinkerMap)
{
    ASSERT_TRUE(KSL::MapFile::Load(Fixture("sample.map").c_str()));
    EXPECT_EQ(KSL::MapFile::GetSymbolCount(), 4u); // assignments and the unterminated last line are not symbols
    // The symbol starts at 0x1ff0, so 0x2010 lies 0x20 into it; likewise main starts at 0x2040.
    EXPECT_EQ(Format(0x2010), "00002010 CFoo::Update+0x0020 (foo.o)");
    EXPECT_EQ(Format(0x2041), "00002041 main+0x0001 (libgame.a(main.o))");
    EXPECT_EQ(Format(0x1ff0), "(none)"); // a symbol's own start makes no call line
    EXPECT_EQ(Format(0x4008), "(none)"); // data, not code
    // Below the first symbol there is nothing to return, while an address past the end still gets
    // the last one.
    EXPECT_EQ(KSL::MapFile::Find(0x10), nullptr);
    ASSERT_NE(KSL::MapFile::Find(0x100000), nullptr);
    EXPECT_STREQ(KSL::MapFile::Find(0x100000)->name, "g_counter"); // past the end: the last symbol
    const TAddress* update = KSL::MapFile::Find(0x2000);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->section, 1u);
    // The offset belongs to the symbol, not to the address looked up: 0x1ff0 less 0xff0 puts the
    // start of its section at 0x1000.
    EXPECT_EQ(update->offset, 0xff0u);
    char plain[64];
    KSL::MapFile::GetPlainName(update, plain, sizeof plain);
    EXPECT_STREQ(plain, "Update");
    KSL::MapFile::Free();
    EXPECT_EQ(KSL::MapFile::Find(0x2000), nullptr);
}

TEST(MapFile, MovesAddressesByTheLoadBias)
{
    ASSERT_TRUE(KSL::MapFile::Load(Fixture("sample.map").c_str(), 0x7f0000000000));
    // Taking the bias 0x7f0000000000 off leaves 0x2010, hence the same symbol and distance as
    // without a bias, while the line prints the full run-time address.
    EXPECT_EQ(Format(0x7f0000002010), "7f0000002010 CFoo::Update+0x0020 (foo.o)");
    KSL::MapFile::Free();
}

TEST(MapFile, RefusesMissingAndForeignFiles)
{
    EXPECT_FALSE(KSL::MapFile::Load(Fixture("no-such.map").c_str()));
    EXPECT_FALSE(KSL::MapFile::Load(Fixture("not-a-map.txt").c_str()));
    EXPECT_EQ(KSL::MapFile::GetSymbolCount(), 0u);
}

TEST(MapFile, FindsThisProgramsOwnFunctions)
{
    // The map holds link-time addresses; the bias moves them to where the program was loaded, so
    // that a function's real address can be found.
    ASSERT_TRUE(KSL::MapFile::Load(OWN_MAP_FILE, plat::ProgramLoadBias()));
    const uintptr_t inside = reinterpret_cast<uintptr_t>(&MapFileProbeFunction) + 1;
    const TAddress* symbol = KSL::MapFile::Find(inside);
    ASSERT_NE(symbol, nullptr);
    char plain[128];
    KSL::MapFile::GetPlainName(symbol, plain, sizeof plain);
    EXPECT_STREQ(plain, "MapFileProbeFunction");
    EXPECT_EQ(symbol->section, 1u);
    KSL::MapFile::Free();
}

TEST(SymbolNames, PlainAndShortNames)
{
    // Plain keeps the last part of a name and short the last two, so ns::CFoo::Update gives Update
    // and CFoo::Update. Names are cut at the first template bracket, which is why push_back of a
    // vector yields vector. What cannot be demangled stays as it is.
    struct Case {
        const char* symbol;
        const char* plain;
        const char* shortName;
    } cases[] = {
        {"_ZN4CFoo6UpdateEv", "Update", "CFoo::Update"},
        {"_ZN2ns4CFoo6UpdateEi", "Update", "CFoo::Update"},
        {"_ZNK4CFoo3GetEv", "Get", "CFoo::Get"},
        {"_ZN4CFooC2Ev", "CFoo", "CFoo::CFoo"},
        {"_ZN4CFooD1Ev", "~CFoo", "CFoo::~CFoo"},
        {"_ZL8helperFnv", "helperFn", "helperFn"},
        {"_Z4funcv", "func", "func"},
        {"_ZNSt6vectorIiSaIiEE9push_backEOi", "vector", "std::vector"},
        {"main", "main", "main"},
        {"CFoo::Update(int)", "Update", "CFoo::Update"},
        {"a::b::c()", "c", "b::c"},
        {"_Zbogus", "_Zbogus", "_Zbogus"},
    };
    for (const Case& c : cases) {
        char out[128];
        KSL::Debug::PlainSymbolName(c.symbol, out, sizeof out);
        EXPECT_STREQ(out, c.plain) << c.symbol;
        KSL::Debug::ShortSymbolName(c.symbol, out, sizeof out);
        EXPECT_STREQ(out, c.shortName) << c.symbol;
    }
    // Five bytes hold four characters and the terminator, so CFoo::Update is cut to CFoo.
    char tiny[5];
    KSL::Debug::ShortSymbolName("_ZN4CFoo6UpdateEv", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "CFoo");
}

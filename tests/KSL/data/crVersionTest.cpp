/*
 * Checks how version texts are parsed and how the version file is laid over the built-in default.
 * Parsed feeds the default text and then the case's text to one Version, as the parts a short text
 * leaves out keep their earlier values. Describe joins all the getters into one string, so each
 * case compares the numbers and the texts derived from them at once.
 */
#include "KSL/data/crVersion.h"

#include "KSL/fs/fsMemBlock.h"
#include "dataTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace KSL;

namespace {

RCPtr<Version> Parsed(const std::string& text)
{
    RCPtr<Version> version(new Version());
    RCPtr<IBlock> defaults;
    // The size leaves out the terminating zero of the array.
    CreateStaticMemBlock(defaults, const_cast<char*>(Version::kDefaultText), sizeof(Version::kDefaultText) - 1);
    EXPECT_EQ(version->Parse(defaults), nullptr);
    RCPtr<IBlock> block;
    CreateStaticMemBlock(block, const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(version->Parse(block), nullptr);
    return version;
}

std::string Describe(IVersion& v)
{
    return std::to_string(v.GetMajor()) + "." + std::to_string(v.GetMinor()) + "." + std::to_string(v.GetBuild()) +
           "." + std::to_string(v.GetRevision()) + " " + std::to_string(v.GetNumber()) + " " + v.GetShortText() +
           " | " + v.GetLongText() + " | " + v.GetBuildText();
}

} // namespace

TEST(Version, ParsesUpToFourNumbers)
{
    struct Case {
        const char* text;
        const char* described;
    };
    // The number is major times 100 plus minor, so 3.5 gives 305. With fewer than four numbers the
    // parts given are stored, but the number and the texts stay those of the default. In
    // "3.5.12.." the second separator opens an empty fourth part, which reads as 0 and completes
    // the version. In the last case 2147483647 * 100 + 5 comes to -95 in 32 bits.
    for (const Case& c : {Case{"2.1.281.91145", "2.1.281.91145 201 2.01 | 2.01.281 | Build 281 (2.01)"},
                          Case{"3.5.12.7", "3.5.12.7 305 3.05 | 3.05.012 | Build 12 (3.05)"},
                          Case{"3.5.12.7\r\n", "3.5.12.7 305 3.05 | 3.05.012 | Build 12 (3.05)"},
                          Case{"3.5", "3.5.281.91145 201 2.01 | 2.01.281 | Build 281 (2.01)"},
                          // Three numbers and a closing newline or separator are still three numbers.
                          Case{"3.5.12\n", "3.5.12.91145 201 2.01 | 2.01.281 | Build 281 (2.01)"},
                          Case{"3.5.12.", "3.5.12.91145 201 2.01 | 2.01.281 | Build 281 (2.01)"},
                          Case{"3.5.12..", "3.5.12.0 305 3.05 | 3.05.012 | Build 12 (3.05)"},
                          Case{"4_2__9 tail", "4.2.0.9 402 4.02 | 4.02.000 | Build 0 (4.02)"},
                          // A number too long for 32 bits reads as the largest one.
                          Case{"99999999999.5.1.0", "2147483647.5.1.0 -95 2147483647.05 | 2147483647.05.001 | "
                                                    "Build 1 (2147483647.05)"}})
        EXPECT_EQ(Describe(*Parsed(c.text)), c.described) << c.text;
}

TEST(Version, LoadsTheFileOverTheDefault)
{
    datatest::NativeRoot root("version");
    // The file is looked for in the working folder, not in the scratch folder, so one left by an
    // earlier run has to go first.
    std::filesystem::remove("Version.txt");
    RCPtr<IVersion> version = Version::Load();
    ASSERT_TRUE(version);
    // A missing file is no error: the default version is returned.
    EXPECT_STREQ(version->GetBuildText(), "Build 281 (2.01)");

    std::ofstream("Version.txt") << "3.5.12.7\n";
    version = Version::Load();
    EXPECT_STREQ(version->GetLongText(), "3.05.012");
    std::filesystem::remove("Version.txt");
}

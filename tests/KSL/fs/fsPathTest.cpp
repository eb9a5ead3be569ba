/*
 * Checks the path rules of the file-system layer through tables of inputs and expected outcomes.
 * ValidateFileName reports a refusal through an error kind and leaves details in the thread's
 * message buffer, which fstest::LastError reads back. The helper tests cover functions that edit a
 * path in place or split it into parts. CheckRelativePath is held to a different rule: a path must
 * stay below the folder it is joined to.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsPath.h"
#include "fsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace KSL;

TEST(ValidateFileName, NameRules)
{
    struct Case {
        const char* path;
        const char* kind;   // null: accepted
        const char* result; // the accepted form
    };
    // Reserved names match up to the first dot of a component, so "con.txt" is refused while
    // "x.con" and "console" pass. The trailing-dot rule looks at the end of the whole path: "a./b"
    // and "../a" pass, "a/.." does not. A space before a separator, as in "a /b", reports the same
    // kind as a leading one.
    const Case cases[] = {
        {"data/scripts/a.lua", nullptr, "data/scripts/a.lua"},
        {"data\\scripts\\a.lua", nullptr, "data/scripts/a.lua"},
        {"data//a.lua", nullptr, "data//a.lua"},
        {"", nullptr, ""},
        {"../a", nullptr, "../a"},
        {"./a", nullptr, "./a"},
        {"a./b", nullptr, "a./b"},
        {"a b/c", nullptr, "a b/c"},
        {"COM0", nullptr, "COM0"},
        {"x.con", nullptr, "x.con"},
        {"console", nullptr, "console"},
        {"/tmp/x", nullptr, "/tmp/x"},
        {"con.txt", Error::ReservedWinName, ""},
        {"Data/LPT3", Error::ReservedWinName, ""},
        {"clock$", Error::ReservedWinName, ""},
        {"a.", Error::EndsWithDot, ""},
        {"a/..", Error::EndsWithDot, ""},
        {".", Error::EndsWithDot, ""},
        {"..", Error::EndsWithDot, ""},
        {" a", Error::BeginsWithSpace, ""},
        {"a /b", Error::BeginsWithSpace, ""},
        {"a:b", Error::InvalidChar, ""},
        {"a?b", Error::InvalidChar, ""},
        {"a\tb", Error::InvalidChar, ""},
        {"\\x", Error::InvalidChar, ""},
        {"C:/x", Error::PathNotFound, ""},
        {"\\\\srv\\x", Error::PathNotFound, ""},
        {"GAME:/x", Error::PathNotFound, ""},
        {"Cache:\\x", Error::PathNotFound, ""},
    };
    for (const Case& c : cases) {
        // Starts null for each case, so a kind left by an earlier refusal cannot leak into an
        // accepted path.
        const char* kind = nullptr;
        EXPECT_EQ(ValidateFileName(c.path, kind), c.result) << c.path;
        // Compares pointers, not text: the function must hand back the very Error constant, which
        // is what lets callers test kinds with ==.
        EXPECT_EQ(kind, c.kind) << c.path;
    }
}

TEST(ValidateFileName, DetailNamesThePathAndTheCharacter)
{
    const char* kind = nullptr;
    // The message must be read before the next refusal, which replaces it.
    ValidateFileName("a:b", kind);
    EXPECT_EQ(fstest::LastError(), "Invalid Char -> file a:b, char :");
    ValidateFileName("\\x", kind);
    EXPECT_EQ(fstest::LastError(), "Invalid Char -> file \\x, char \\");
    ValidateFileName("dir/aux.txt", kind);
    EXPECT_EQ(fstest::LastError(), "Reserved Win Name -> file dir/aux.txt");
}

TEST(PathHelpers, NormalizePath)
{
    // A ".." removes the folder before it but keeps the slash, so "a/../b" becomes "/b". At the
    // root it is dropped, and at the very end without a slash it stays, as in "a/b/..".
    const std::pair<const char*, const char*> cases[] = {
        {"a//b", "a/b"},  {"a/./b", "a/b"},     {"/x/../", "/"},           {"/../x", "/x"},
        {"a/../b", "/b"}, {"a/b/..", "a/b/.."}, {"a/b/./c/../d", "a/b/d"},
    };
    for (const auto& [in, out] : cases) {
        std::string text(in);
        // The edit is in place and may shorten the text without updating the string's size, so the
        // check below reads up to the terminator.
        NormalizePath(text.data());
        EXPECT_STREQ(text.c_str(), out) << in;
    }
}

TEST(PathHelpers, ParentAndSplits)
{
    // A trailing slash does not count as a level: "a/b/" goes to "a/". With no parent left the
    // call returns false, yet still strips the slash from "abc/".
    std::string path = "a/b/c";
    EXPECT_TRUE(GetParentFolder(path));
    EXPECT_EQ(path, "a/b/");
    EXPECT_TRUE(GetParentFolder(path));
    EXPECT_EQ(path, "a/");
    path = "abc/";
    EXPECT_FALSE(GetParentFolder(path));
    EXPECT_EQ(path, "abc");

    std::string folder, name, extension;
    // The last dot of the last component starts the extension; the dot in "a.b/c" belongs to the
    // folder.
    SplitPath("a/b.c.d", folder, name, extension);
    EXPECT_EQ(folder + "|" + name + "|" + extension, "a|b.c|d");
    SplitPath("a.b/c", folder, name, extension);
    EXPECT_EQ(folder + "|" + name + "|" + extension, "a.b|c|");
    SplitFileName("name", folder, name);
    EXPECT_EQ(folder + "|" + name, "|name");

    // The leading pair of backslashes of a share path is kept; later ones are turned.
    EXPECT_EQ(ToForwardSlashes("\\\\srv\\x"), "\\\\srv/x");
    EXPECT_TRUE(IsReservedWinName("lpt9", "lpt9" + 4));
    size_t index = 0;
    EXPECT_TRUE(FindInvalidFileChar(3, "ab|", &index));
    EXPECT_EQ(index, 2u);
}

TEST(CheckRelativePath, RefusesPathsThatLeaveTheirRoot)
{
    // Only a component that is exactly ".." climbs, so "..." and "..x" are plain names.
    for (const char* path : {"a/b.lua", "a/.../b", "..x/y", "", "a/b/"})
        EXPECT_EQ(CheckRelativePath(path), nullptr) << path;
    // "a/.." is refused although it would end at the root itself, and "c:x" although it has no
    // slash after the drive.
    for (const char* path :
         {"/etc/passwd", "\\\\srv\\share", "C:/x", "c:x", "game:/x", "..", "../x", "a/../../x", "a\\..\\b", "a/.."})
        EXPECT_EQ(CheckRelativePath(path), Error::AccessDenied) << path;
}

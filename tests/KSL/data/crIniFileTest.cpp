/*
 * Takes INI data through both of its routes, a file on disk and a memory block, and compares the
 * exact bytes written as well as the values read back. The file test saves twice over one path;
 * the block test reuses one INI object for loading, saving and loading again.
 */
#include "KSL/data/crHashIni.h"

#include "KSL/fs/fsMemBlock.h"
#include "dataTestSupport.h"

#include <gtest/gtest.h>

using namespace KSL;
using datatest::NativeRoot;

TEST(IniFiles, SaveReplacesTheFileAndLoadReadsItBack)
{
    NativeRoot root("ini-files");
    const std::string path = root.Path("settings.ini");
    EXPECT_FALSE(LoadIni(path.c_str()));

    RCPtr<IIni> ini = CreateIni();
    ini->SetValue("Video", "Width", "1024");
    ASSERT_TRUE(ini->SaveToFile(path.c_str()));
    // Overwrites the 1024 saved above, so the second save must hold 800 in the same place and no
    // second Width line.
    ini->SetInt("Video", "Width", 800);
    ini->SetValue("Sound", "Volume", "70");
    ASSERT_TRUE(ini->SaveToFile(path.c_str()));
    EXPECT_EQ(datatest::ReadAll(path), "[Video]\r\nWidth=800\r\n\r\n[Sound]\r\nVolume=70\r\n\r\n");
    EXPECT_FALSE(FS::Exists((path + ".tmp").c_str()));

    RCPtr<IIni> loaded = LoadIni(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetInt("video", "width"), 800);
    // A failed save (the folder does not exist) reports false.
    EXPECT_FALSE(ini->SaveToFile(root.Path("missing/settings.ini").c_str()));
}

TEST(IniFiles, BlocksLargerThanOneReadChunk)
{
    std::string text = "[big]\r\n";
    // The text spans more than two read chunks, so a line can be split between two reads; the last
    // key, 4999 * 3 = 14997, shows that parsing got to the end.
    for (int i = 0; i < 5000; ++i)
        text += "key" + std::to_string(i) + "=" + std::to_string(i * 3) + "\r\n";
    text += "\r\n";
    ASSERT_GT(text.size(), 2 * CHashIni::kReadChunk);
    RCPtr<IBlock> block;
    CreateStaticMemBlock(block, text.data(), static_cast<uint32_t>(text.size()));
    RCPtr<IIni> ini = CreateIni();
    ASSERT_TRUE(ini->LoadFromBlock(block));
    EXPECT_EQ(ini->GetInt("big", "key4999"), 14997);

    RCPtr<IBlock> saved;
    CreateMemBlock(saved, 1024);
    saved->SetSize(10); // old content is replaced, not appended to
    ASSERT_TRUE(ini->SaveToBlock(saved));
    std::string bytes(saved->GetSize(), '\0');
    saved->Read(0, bytes.data(), saved->GetSize());
    EXPECT_EQ(bytes, text);

    // An empty block gives an empty INI.
    RCPtr<IBlock> empty;
    CreateMemBlock(empty, 16);
    // The INI still holds the big section here, so loading must drop old content even when nothing
    // replaces it.
    ASSERT_TRUE(ini->LoadFromBlock(empty));
    EXPECT_FALSE(ini->HasSection("big"));
}

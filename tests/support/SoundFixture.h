#pragma once
// A sound system over the recording back end, configured through the script state from files
// written into a fresh scratch folder that serves as the root file system.
#include "KGE/lua/luaState.h"
#include "KGE/sound/luaSoundConfig.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"
#include "KSL/snd/crSoundSystem.h"
#include "platform/audio/audRecordingSound.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = testsupport::FreshFolder("snd/" + name);
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::ITransFS> root;
        KSL::CreateTransFS(root, ("scratch/snd/" + name + "/").c_str(), native);
        KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(root));
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        KGE::LuaRegisterSoundConfig();
        KSL::CSoundSystem::SetConfigPath("Data/sound.lua");
    }
    void TearDown() override
    {
        KSL::CSoundSystem::Shutdown();
        KGE::LuaCloseState();
        KSL::FS::Shutdown();
    }

    void Write(const std::string& path, const std::string& text)
    {
        const auto full = m_folder / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }

    // Writes the configuration: `types` is the Lua text of the type list; descriptions in "Sounds".
    void Configure(const std::string& types, int maxChannels = 16, const std::string& extra = "")
    {
        Write("Data/sound.lua", "sound = { config = { enable = 1, max_channels = " + std::to_string(maxChannels) +
                                    ", rolloff_factor = 2, threshold = -10, attack = 5, release = 60, "
                                    "gainMakeup = 3, path = 'Sounds' " +
                                    extra + "}, types = {" + types + "} }");
    }

    // Starts the system over a new recording back end and returns the back end.
    plat::RecordingSoundLib& Start(bool backEndStarts = true)
    {
        auto* lib = new plat::RecordingSoundLib;
        lib->initResult = backEndStarts;
        KSL::CSoundSystem::Init(lib, nullptr);
        return *lib;
    }

    static KSL::StrID Id(const char* text) { return KSL::StrID(text); }

    std::filesystem::path m_folder;
};

/*
 * Checks that the sound system takes its settings from whatever configuration source is
 * registered, and what it does with none. A map-backed source answers lookups by key; Start then
 * builds the sound types, and the tests compare these and the recording library with the values
 * given. The source has to be registered before Start.
 */
#include "KSL/snd/crSoundConfig.h"
#include "support/SoundFixture.h"

#include <map>

using KSL::CSoundSystem;

namespace {

// A configuration held as values by key, so that the sound system is read with no script state.
class TableConfig : public KSL::ISoundConfig {
public:
    std::map<std::string, std::string> values; // a list's length under "#" and its key
    std::string loaded;

    void Load(const char* path) override { loaded = path; }
    // A missing key gives the caller's fallback, so a test can leave a key out to see the default
    // the sound system asks for. Text that is not a number makes std::stoi throw.
    int32_t GetInt(const char* key, int32_t fallback) override
    {
        auto found = values.find(key);
        return found == values.end() ? fallback : std::stoi(found->second);
    }
    float GetFloat(const char* key, float fallback) override
    {
        auto found = values.find(key);
        return found == values.end() ? fallback : std::stof(found->second);
    }
    std::string GetString(const char* key, const char* fallback) override
    {
        auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    }
    // The length of sound.types is looked up as #sound.types; without that entry the list counts
    // as empty.
    int32_t GetLength(const char* key) override { return GetInt(("#" + std::string(key)).c_str(), 0); }
};

TEST_F(SoundTest, ConfigurationIsReadByKeyFromTheRegisteredSource)
{
    TableConfig config;
    config.values = {
        {"sound.config.enable", "1"},       {"sound.config.max_channels", "8"}, {"sound.config.rolloff_factor", "3"},
        {"sound.config.gainMakeup", "2.5"}, {"sound.config.path", "Sounds"},    {"#sound.types", "3"},
        {"sound.types[1].id", "Ui"},        {"sound.types[1].channels", "3"},   {"sound.types[1].volume", "120"},
        {"sound.types[1].enable", "1"},     {"sound.types[2].id", "Music"},     {"sound.types[2].channels", "2"},
        {"sound.types[2].stereo", "0"},     {"sound.types[2].reverb", "1"},     {"sound.types[3].channels", "1"}};
    Write("Sounds/click.xml", "<sound type='Ui'><sample file='click.wav' frequency='1'/></sound>");
    CSoundSystem::SetConfigSource(&config);
    plat::RecordingSoundLib& lib = Start();
    // The source is registered as a plain pointer to a local object, so it is taken out before
    // that object goes. The checks below then rest on what Start has already read.
    CSoundSystem::SetConfigSource(nullptr);

    EXPECT_EQ(config.loaded, "Data/sound.lua");
    EXPECT_EQ(lib.GetChannelCount(), 8);
    EXPECT_FLOAT_EQ(lib.rolloffScale, 3.0f);
    // Only the makeup gain is configured, and it arrives as the last of the four values; the
    // others stay 0.
    EXPECT_EQ(lib.compressor, (std::array<float, 4>{0, 0, 0, 2.5f}));
    // The third entry has no id, which ends the list.
    const auto& types = KSL::g_pSoundSystem->GetTypes();
    ASSERT_EQ(types.size(), 2u);
    const KSL::SoundType& ui = types.at(Id("Ui"));
    const KSL::SoundType& music = types.at(Id("Music"));
    // The configured volume of 120 is held to 100, which is also what Music gets without a volume
    // entry.
    EXPECT_EQ(ui.defaultVolume, 100);
    EXPECT_TRUE(ui.enable && ui.stereo && ui.pausable && !ui.reverb);
    // Ui takes channels 0 to 2, so Music starts at 3.
    EXPECT_EQ(music.first, 3);
    EXPECT_EQ(music.count, 2);
    EXPECT_EQ(music.defaultVolume, 100);
    EXPECT_TRUE(!music.enable && !music.stereo && music.reverb);
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("click")));
}

TEST_F(SoundTest, WithoutASourceEveryValueKeepsItsDefault)
{
    Configure("{ id = 'A', channels = 4, enable = 1 }");
    CSoundSystem::SetConfigSource(nullptr);
    plat::RecordingSoundLib& lib = Start();
    // Type A asks for four channels, but with no source neither it nor a channel count reaches the
    // system, and playing in it reports kDisabled.
    EXPECT_EQ(lib.GetChannelCount(), 0);
    EXPECT_TRUE(CSoundSystem::GetSoundTypes().empty());
    int channel = 7;
    EXPECT_EQ(CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, false, channel, -1, -1, -1, 1000, nullptr),
              KSL::Sound::kDisabled);
}

} // namespace

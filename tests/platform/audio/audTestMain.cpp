// The tests mix through OpenAL's wave writer, a real device that writes what it mixes into a file,
// so that they can check what was heard. The driver is chosen before the library first starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audTestSupport.h"

int main(int argc, char** argv)
{
    const auto folder = std::filesystem::current_path() / "scratch" / "audio";
    std::filesystem::create_directories(folder);
    const auto config = folder / "alsoft.conf";
    std::ofstream(config) << "[general]\nfrequency = " << audiotest::kMixRate
                          << "\nchannels = stereo\nsample-type = float32\n"
                          << "[wave]\nfile = " << audiotest::MixFile().string() << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

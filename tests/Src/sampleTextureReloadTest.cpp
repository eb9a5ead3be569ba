// A texture set reload lets go of every device texture while the interface keeps what it drew: the
// booted sample reloads in the menu, in the realm, twice in a frame, after an object came and went
// and with the editor on, and draws on to a clean end.
#include "ProgramRun.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleTextureReload, InterfaceTexturesOnScreenLiveThroughEveryReload)
{
    const std::filesystem::path folder = testsupport::FreshFolder("sample-texture-reload");
    testsupport::SampleWithProbe(folder, "texturereload.lua");
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    const std::string log = testsupport::ReadProgramLog(folder);
    ASSERT_EQ(run.status, 0) << "stood at: " << run.progress << "\n" << log;
    EXPECT_NE(log.find("probe: ok, 7 reloads"), std::string::npos) << log;
}

} // namespace

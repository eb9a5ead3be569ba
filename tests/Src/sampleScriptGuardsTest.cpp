// The engine's calls into scripts survive what a script does to them, in the booted sample: a
// terminal replaced by a userdata or by a table whose reads raise fails each input event with a
// reported error, a frame handler that never ends is stopped by the watchdog, and a function the
// engine calls every frame missing behind a global table whose reads raise fails those calls; the
// frames go on and the game ends as the probe asks. A script heap filled for good ends the game as
// a critical error does, reported once.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the sample with the probe in a fresh folder; the exit status, and the run's log in `log`.
int RunProbe(const char* folderName, const char* probe, std::string& log)
{
    const fs::path folder = testsupport::FreshFolder(folderName);
    const fs::path game = folder / "game";
    testsupport::CopySampleGame(game);
    fs::copy_file(fs::path(getenv("ENGINE_FIXTURES")) / "app" / "probes" / probe, game / "probe.lua");
    setenv("XDG_DATA_HOME", (folder / "data").string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").string().c_str(), 1);
    setenv("VELTRANA_SMOKE", "1", 1);
    setenv("ENGINE_TEST_INPUT", "1", 1);
    setenv("VELTRANA_PROBE", "probe.lua", 1);
    const pid_t pid = testsupport::StartProgram(game / "VeltranaOnline");
    unsetenv("VELTRANA_PROBE");
    unsetenv("ENGINE_TEST_INPUT");
    if (pid <= 0)
        return -1;
    const int status = testsupport::WaitForProgram(pid);
    log = testsupport::ReadProgramLog(folder);
    return status;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(SampleScriptGuards, BrokenTerminalsAndRunawayHandlersAreReportedAndTheGameGoesOn)
{
    std::string log;
    EXPECT_EQ(RunProbe("sample-script-guards", "scriptguards.lua", log), 0) << "the game ended by itself, with success";
    EXPECT_NE(log.find("attempt to index a userdata value"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: no terminal field"), std::string::npos) << log;
    EXPECT_NE(log.find("the script ran for more than 1 s and was stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: frames went on after the runaway handler"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: no global AdvanceRealTime"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: frames went on without the engine's clock function"), std::string::npos) << log;
}

// The engine's own lookups of script functions and tables (key bindings, the scripts' clock read
// each frame, a collision filter's error, the editor's drag hooks) once ran before the protected
// call: a raising read ended the game outside any script call, and an error value that is no text
// reached the console as a null text.
TEST(SampleScriptGuards, LookupsTheEngineMakesByItselfFailAsScriptErrors)
{
    std::string log;
    EXPECT_EQ(RunProbe("sample-lookups", "lookups.lua", log), 0) << "the game ended by itself, with success";
    for (const char* line :
         {"attempt to index a userdata value", "probe: no keybinding A", "probe: no global RealTime",
          "probe: frames went on without the scripts' clock", "unit filter error: ",
          "probe: the collision filter's failure was survived", "probe: no global EditorStartDraggingHook",
          "probe: no editor field OnStopDrawing", "probe: the editor went on"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Every place the engine calls a script in the midst of its own work, with every action that changes
// the world run inside it (callbacks.lua): each completes or is refused with a clear error, what it
// destroyed is gone, the frames go on and the quit run inside them ends the game. A destroyed
// object's table, kept while new objects take its place, names none of them.
TEST(SampleScriptGuards, EveryActionInsideEveryEngineCallbackCompletesOrIsRefused)
{
    const fs::path folder = testsupport::FreshFolder("sample-callbacks");
    testsupport::SampleWithProbe(folder, "callbacks.lua");
    // The key binding is pressed through the terminal's test input.
    setenv("ENGINE_TEST_INPUT", "1", 1);
    const testsupport::ProgressedRun run = testsupport::RunSampleProbe(folder);
    unsetenv("ENGINE_TEST_INPUT");
    const std::string log = testsupport::ReadProgramLog(folder);
    EXPECT_EQ(run.status, 0) << "the run stood at: " << run.progress << "\n"
                             << testsupport::LogEnd(log, 6000);
    EXPECT_EQ(log.find("probe: FAIL"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: a destroyed object's table named nothing"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: sweep of 18 callbacks x 11 actions"), std::string::npos) << log;
}

// Filling the heap for good once ended the game through a stack overflow after thousands of error
// lines: the panic's message was translated by calling the scripts, which panicked again.
TEST(SampleScriptGuards, AFilledScriptHeapIsReportedOnce)
{
    std::string log;
    const int status = RunProbe("sample-script-memory", "scriptmemory.lua", log);
    if (status == 0) {
        EXPECT_NE(log.find("probe: the game went on after its script heap filled"), std::string::npos) << log;
        return;
    }
    EXPECT_EQ(status, 255) << "a critical error's status";
    // Said once: by the collections that found the heap still full, or by an engine call outside a
    // protected call that met the full heap first.
    EXPECT_EQ(Count(log, "The script heap is full of values the scripts keep") +
                  Count(log, "Script error outside a protected call: not enough memory"),
              1u)
        << log;
    EXPECT_LE(Count(log, "RaiseSignal error"), 1u) << log;
}

} // namespace

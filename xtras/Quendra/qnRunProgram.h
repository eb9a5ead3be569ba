// Running a program and waiting for it. The command line is split into an argument list and run
// without a shell, so that no text in it is ever interpreted as a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

// Splits at spaces and tabs; double quotes group what lies between them (the quotes are dropped).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Waits for the program however long it runs (an installer may take its time): its exit code, with
// the codes 255 and 254 (what -1 and -2 become as exit codes) given as 10001 and 10002; -1 when it
// cannot be started; -2 when waiting fails; -3 when a signal ended it.
int32_t RunProgram(const std::string& commandLine);

} // namespace quendra

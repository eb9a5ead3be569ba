#pragma once
// Every test program and fuzz target works in a folder of its own (see TestFolder.cpp).
#include <filesystem>

namespace testsupport {

// The folder the program was started in, for paths given on its command line: the program itself
// works elsewhere from before main on.
const std::filesystem::path& StartingFolder();

} // namespace testsupport

#pragma once
#include <string>
#include <vector>

namespace KGE {

// Starting a program for a script. A program is always named by its argument vector, so no text a
// script passes can reach a shell.
struct LuaProcessRequest {
    std::vector<std::string> argv;
    bool feedInput = false; // give `input` to the program as its standard input
    std::string input;
    bool wait = false; // wait for the end and collect standard output and error
};

struct LuaProcessResult {
    int exitCode = 0; // 0 without waiting
    std::string output;
    std::string errors;
    int processId = 0;
};

// Splits a command line into arguments at blanks; double quotes group, and a backslash before a
// double quote or a backslash takes it literally.
std::vector<std::string> LuaSplitCommandLine(const char* commandLine);

// Starts the program (searched on PATH when the name has no '/'). Null on success, else the
// system's message for the failure.
const char* LuaRunProcess(const LuaProcessRequest& request, LuaProcessResult& result, std::string& message);

} // namespace KGE

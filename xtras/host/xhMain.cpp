// xtrahost: loads a plug-in and lists its handlers or calls one.
//   xtrahost PLUGIN --list             one handler per line: its selector and its table line
//   xtrahost PLUGIN HANDLER ARG...     calls the handler and prints its result; arguments take the
//                                      types the handler's table line declares
//   xtrahost PLUGIN H1 ARG... ';' H2 ARG...   several calls on one script instance, one result a line
// The stage holds the cast "Internal", whose every member answers every handler; handler calls that a
// plug-in makes are printed on stderr.
#include "xtras/host/xhPlugin.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xtrahost PLUGIN --list | xtrahost PLUGIN HANDLER [ARG...]\n");
        return 2;
    }
    xtrahost::Plugin plugin;
    plugin.StageServices().AddMember("Internal", "*", {"*"});
    plugin.StageServices().SetEcho(stderr);
    std::string error;
    if (!plugin.Load(argv[1], error)) {
        std::fprintf(stderr, "xtrahost: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (std::string(argv[2]) == "--list") {
        for (const xtrahost::Method& method : plugin.Methods().methods) {
            std::printf("%d %s\n", method.selector, method.line.c_str());
        }
        return 0;
    }
    for (int first = 2; first < argc;) {
        int end = first + 1;
        while (end < argc && std::string(argv[end]) != ";") {
            ++end;
        }
        std::vector<std::string> args(argv + first + 1, argv + end);
        XtraErr callErr = XTRA_OK;
        std::string result;
        if (!plugin.Call(argv[first], args, callErr, result, error)) {
            std::fprintf(stderr, "xtrahost: %s\n", error.c_str());
            return 2;
        }
        if (callErr != XTRA_OK) {
            std::fprintf(stderr, "xtrahost: %s failed with 0x%08X\n", argv[first], unsigned(callErr));
            return 1;
        }
        std::printf("%s\n", result.c_str());
        std::fflush(stdout);
        first = end + 1;
    }
    return 0;
}

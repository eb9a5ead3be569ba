#pragma once
// Every benchmark program runs in one of two ways. By default it measures. With --check it works
// on small data and runs each benchmark once, and fails when any benchmark reports an error (a
// wrong result, a failed read): the benchmarks' own correctness checks, which CI runs without
// looking at any time.
namespace benchcheck {

// Tells whether --check is among the arguments, turning it into the benchmark library's option
// for a single iteration; call before benchmark::Initialize.
bool TakeCheckFlag(int argc, char** argv);
// Runs the registered benchmarks (once each when checking); the program's exit status.
int RunBenchmarks(bool check);

} // namespace benchcheck

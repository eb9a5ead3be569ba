/*
 * Starts the benchmarks after reading the check flag, because their inputs are sized from it only
 * once.
 */
#include "bench/pf/pfBenchSettings.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

namespace pfbench {
bool g_check = false;
}

int main(int argc, char** argv)
{
    pfbench::g_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(pfbench::g_check);
}

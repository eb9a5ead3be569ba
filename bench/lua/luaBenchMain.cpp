// The script benchmarks' program: measures, or with --check runs each benchmark once.
#include "luaSaveLoadBench.h"
#include "luaSerializerBench.h"

#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterSerializerBenchmarks(check);
    RegisterSaveLoadBenchmarks(check);
    return benchcheck::RunBenchmarks(check);
}

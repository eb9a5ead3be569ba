#pragma once
// The serializer's benchmarks; `check` keeps them to 1,000 tables.
void RegisterSerializerBenchmarks(bool check);

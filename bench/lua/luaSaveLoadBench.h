#pragma once
// Saving and loading large script states; `check` keeps the state small.
void RegisterSaveLoadBenchmarks(bool check);

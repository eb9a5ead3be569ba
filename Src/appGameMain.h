#pragma once

// Runs the whole game; returns the process exit code.
int GameMain();

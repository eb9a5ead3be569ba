#pragma once
// Scatters objects while the user paints: a grid with the spacing EditorState.BrushObjectsDensity
// under the stroke, each point moved inside its cell and given an object of the class list (or, in
// enrich mode, of the classes editor.EnrichTerrain lists for the terrain type there) with its own
// turn, size and shade. Objects of the painted classes already standing there are hidden during the
// stroke; those a grid point meets stay, the rest go at its end. A stroke is one undoable step, and
// its values are a fixed function of the stroke's seed and the grid cell.
#include "EDIT/core/edEditBrush.h"

#include <cstdint>

namespace EDIT {

EditBrushPtr CreatePlaceObjectsBrush();

// The 100 values the scatter hashes into, from the seed by the Mersenne Twister's initialisation.
void SeedHashTable(int32_t seed, int32_t table[100]);
// A value in [low, high) for grid cell (d, e) of a stroke; low when high equals low.
int32_t HashRandom(const int32_t table[100], int32_t seed, int32_t high, int32_t low, int32_t d, int32_t e);

// Each acts on a placement brush, and answers true (the defaults) for any other brush.
void SetEnrich(IEditBrush* brush, bool enrich);
void ReloadEnrichTable(IEditBrush* brush);
bool GetRandomizeRotation(IEditBrush* brush);
bool GetRandomizeSize(IEditBrush* brush);
void SetRandomizeRotation(IEditBrush* brush, bool on);
void SetRandomizeSize(IEditBrush* brush, bool on);

} // namespace EDIT

#pragma once
// A disc moved in the plane among obstacles (collision space): how far it gets before it touches one,
// backing off so that it keeps clear of edges and corners, and whether a point is clear of them.
#include "KGE/map/collision/geCollisionObstacles.h"

namespace KGE {

struct Vec2 {
    float x = 0, y = 0;
};

struct SweepResult {
    bool hit = false;
    int triangle = -1;
    int circle = -1;
    Vec2 tangent;
};

struct SweepRules {
    // Added to trunc(r) around the motion's box.
    int32_t boxMargin = 2;
    bool testTriangles = true;
    // Circles pull the end back one unit after a hit; otherwise the first circle hit ends the sweep.
    bool circlePullBack = true;
};

// Moves `end` back towards `start` to where a disc of radius r must stop.
SweepResult SweepDisc(const Vec2& start, Vec2& end, float r, const Obstacles& obstacles, const SweepRules& rules = {});

// Whether a disc of radius r at p overlaps no obstacle triangle (circles are not tested).
bool IsClearOfTriangles(const Vec2& p, float r, const std::vector<ObstacleTriangle>& triangles);

// Circles a mover standing at `start` overlaps shrink to the free distance, so they do not stop it.
void ShrinkCirclesAround(const Vec2& start, float r, std::vector<ObstacleCircle>& circles);

} // namespace KGE

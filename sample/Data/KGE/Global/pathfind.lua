-- How the sample's units find their way: unit step costs, and one class for walkers on land.
pathfind = {
	basedefs = { hor = 10, diag = 14, pqInitSize = 4096 },
	stat0 = { depth = 20000, road0 = 1, road1 = 1, terrain = 2, gates = true, water = false },
	-- The navigation mesh is not built on the sample's surfaces and keeps steep ground.
	pfGeometric = { BuildOnApplyClearSurfaces = 0, SubtractTerrainSlope = 0 },
}

-- Walkers climb the hills but not the hollow's steep rim, and never wade: the pond is in the way.
SetVar("const.MaxPassableTerrainSlope", 30)

-- The ground's types, read by the engine once at start: grass everywhere and sand round the pond
-- (the realm's type grid holds their numbers). Their images are drawn at build time.
TerrainTextures = {
	terrains = {
		[0] = { name = "Grass", diffuse = "Terrain/grass.tga", tiles = 4 },
		[1] = { name = "Sand", diffuse = "Terrain/sand.tga", tiles = 4 },
	},
}

-- The sample game's objects: the script classes the engine keeps records of, and object tables
-- whose methods are the engine's object functions. Each table names its engine object in
-- "__cobject"; the registry table __cobjectToCObject leads from the engine object back to it.

-- Run again when the file changes while the game runs: the objects keep their tables.
local tables = debug.getregistry().__cobjectToCObject or {}
debug.getregistry().__cobjectToCObject = tables

-- A class inherits the members it does not set from its parent. The engine reads a missing flag
-- member as all bits set: the root class sets them all to none. Class is global, so that scripts run
-- after this one may add classes too.
g_Classes = {
	CObject = { __parents = {}, __ancestors = {}, __enumflags = 0, __gameflags = 0, __classflags = 0 },
}

-- Where each class of this run of the file was defined ("file:line"), for the word on a second
-- definition: the later one is used.
local definedAt = {}

function Class(name, parent, members)
	-- The line that called Class, where a mistake in its definition is mended.
	local at = select(2, pcall(error, "", 3))
	if not g_Classes[parent] then
		printerror(at .. "Class '" .. tostring(name) .. "' derives from '" .. tostring(parent)
			.. "', which no class defined before it is: the class is not defined")
		return
	end
	if definedAt[name] then
		printerror(at .. "Class '" .. name .. "' is defined again (first at " .. definedAt[name]
			.. "): this definition is the one used")
	end
	definedAt[name] = string.gsub(at, ": $", "")
	members.__parents = { parent }
	members.__ancestors = { [parent] = true }
	for ancestor in pairs(g_Classes[parent].__ancestors) do members.__ancestors[ancestor] = true end
	g_Classes[name] = setmetatable(members, { __index = g_Classes[parent] })
end

-- Towers dock onto each other in the editor by their snap spots.
Class("Tower", "CObject", { entity = "Tower", __enumflags = const.efBuilding + const.efVisible + const.efSurfaces
	+ const.efEditorSnappable,
	radius = 300, minimap_size = 500, minimap_color = 0xFFF0D060 })
-- Walkers leave a trail along the way they came, and find their way as the first pathfinding class,
-- which claims the end of each route.
Class("Walker", "CObject", { entity = "Walker", __enumflags = const.efUnit + const.efVisible,
	__classflags = const.cfTrail, radius = 60, pfclass = 0 })
Class("Banner", "CObject", { entity = "Banner", __enumflags = const.efVisible })
-- The tower seen from afar: the class the billboard atlas photographs. Beyond 54 to 58 metres from
-- the eye (more as the view looks down more steeply) its model fades out and its picture from the
-- atlas stands in its place.
Class("Beacon", "CObject", { entity = "Tower", __enumflags = const.efVisible, __classflags = const.cfHasBillboard,
	fade_distance_min = 56, fade_distance_max = 56, fade_distance_range = 4 })
-- Tufts are packed into the terrain's grass records (terrain.PackGrass) and drawn as its grass.
Class("Tuft", "CObject", { entity = "Tuft", __enumflags = const.efVisible, __classflags = const.cfBakeInGrass })
-- Roads follow the spline in their member RoadSpline, which the road system reads; their entity's
-- states are the brick road (idle) and the transition into it from a dirt track.
Class("Road", "CObject", { entity = "RoadSpline", __enumflags = const.efRoad + const.efVisible })
Class("Guard", "CObject", { entity = "Guard", __enumflags = const.efVisible, radius = 80 })
-- Walkers claim the spot where their route ends with a marker of this class, so that two sent to one
-- place do not end on top of each other. The marker is never drawn.
Class("Destlock", "CObject", { __enumflags = const.efDestlock })
-- The engine makes objects of this class for PlaceParticles: no entity, a particle file.
Class("ParSystem", "CObject", { __enumflags = const.efVisible })
-- A camp fire's flames light what stands around them: a warm orange that flickers up towards
-- yellow, full within a metre, fading out by eight (light_mode 2 is the flicker, over 1.28 s).
Class("CampFire", "ParSystem", { __classflags = const.cfPointLight,
	light_color_a = 0xFF7020, light_intensity_a = 70, light_color_b = 0xFFB050, light_intensity_b = 110,
	light_inner_radius = 100, light_outer_radius = 800, light_mode = 2, light_time_a = 0, light_time_b = 1280 })
-- Shapes shown without meshes, from members of the object's table: an outline laid on the ground
-- through the four points of __points (set __points_update when they change) in its color, and a
-- label showing its text in color1 over a shadow in color2.
Class("TerrainRect", "CObject", {})
Class("Text", "CObject", {})
Class("Outline", "TerrainRect", { __enumflags = const.efVisible, __classflags = const.cfCodeRenderable })
Class("Label", "Text", { __enumflags = const.efVisible, __classflags = const.cfCodeRenderable })

function ClassDescendants(name)
	local found = {}
	for class, members in pairs(g_Classes) do
		if members.__ancestors[name] then found[class] = true end
	end
	return found
end

function ClassDescendantsList(name)
	local found = {}
	for class in pairs(ClassDescendants(name)) do table.insert(found, class) end
	return found
end

-- Objects the engine makes itself (PlaceParticles, Clone) get their table from here.
function g_Classes.CObject.new(class, object, cobject)
	return ObjectOf(cobject)
end

ReloadStaticClasses()

-- The methods of every object table: the engine's object functions and the script side's delete.
SampleObject = setmetatable({}, { __index = g_CObjectFuncs })

function SampleObject:delete()
	tables[self.__cobject] = nil
end

-- The one metatable of the objects' tables: a table of its own per object would double what each
-- placement makes for the collector.
local ObjectMeta = { __index = SampleObject }

-- The table of an engine object, made the first time it is asked for.
function ObjectOf(cobject)
	local object = tables[cobject]
	if not object then
		object = setmetatable({ __cobject = cobject }, ObjectMeta)
		tables[cobject] = object
	end
	return object
end

-- A new object of the class at the position, turned by the angle in degrees.
function Place(class, pos, angle)
	local object = setmetatable({}, ObjectMeta)
	-- A class name mistyped is the caller's mistake: the error names the caller's line.
	local placed, cobject = pcall(__PlaceObject, class, object)
	if not placed then error(cobject, 2) end
	object.__cobject = cobject
	tables[cobject] = object
	object:SetPos(pos)
	if angle then object:SetAngle(angle) end
	return object
end

-- The edited realm saved as a realm folder of its own under AppData/Realms, which
-- EngineChangeWorld("AppData/Realms", name) enters like the realm it came from: its heights (the
-- visible ones XORed with the base ones, as its mapdata.lua says), its types, its water and its
-- forced grids. The four pass grids, which no script writes, are copied from the realm's own folder.
-- The sample's objects are placed by its scripts and are not part of the realm folder.

game = game or {}

local function Copy(from, to)
	local source = io.open(from, "rb")
	if not source then return false end
	local data = source:read("*a")
	source:close()
	local target = io.open(to, "wb")
	if not target then return false end
	target:write(data)
	target:close()
	return true
end

local function Write(path, text)
	local file = io.open(path, "w")
	if not file then return false end
	file:write(text)
	file:close()
	return true
end

-- Saves the current realm's ground as the realm `name`; true when every file was written.
function game.SaveRealm(name)
	local folder = "AppData/Realms/" .. name .. "/"
	io.createpath(folder)
	local files = folder .. name
	terrain.SaveHeightMap(files .. ".terrain")
	terrain.SaveHeightMap(files .. ".visible.terrain", true)
	terrain.SaveTypeMap(files .. ".type")
	terrain.SaveWaterHeightMap(files .. ".water")
	terrain.SaveForcedPassableMap(files .. ".forced.passable")
	terrain.SaveForcedImpassableMap(files .. ".forced.impassable")
	-- The folder and the first part of the names of the current realm's files.
	local sourceFiles = GetRealmFilesName()
	local ok = true
	for _, grid in ipairs({ ".grid.land", ".grid.watr", ".grid.gate", ".grid.road" }) do
		ok = Copy(sourceFiles .. grid, files .. grid) and ok
	end
	local size = GetRealmBox():max()
	ok = Write(folder .. "mapdata.lua", string.format("mapdata = { Width = %d, Height = %d, XORed = true }\n",
		size:x() / 200 + 1, size:y() / 200 + 1)) and ok
	ok = Write("AppData/Realms/realms.xml", string.format(
		'<realms>\n  <realm name="%s" dir="%s" desc="%s"/>\n  <default realm="%s"/>\n</realms>\n',
		name, name, name, name)) and ok
	return ok and io.exists(files .. ".terrain") and io.exists(files .. ".type")
end

-- What a save game keeps of the scripts: the table GameData, whole, with everything it reaches.
-- Engine objects the scripts hold travel as the indexes the save stream gave them, and coroutines
-- suspended in coroutine.yield or in the core's iterators resume after loading.
GameData = GameData or {}

function GetLuaSaveGameData()
	local permanents = setmetatable({ [coroutine.yield] = "coroutine.yield" }, { __index = __indexSavePermanents })
	return permanents, GameData
end

function GetLuaLoadGamePermanents()
	return setmetatable({ ["coroutine.yield"] = coroutine.yield }, { __index = __indexLoadPermanents })
end

-- The loaded roads are shaped again before the road system reads them (realm.lua).
function LuaLoadGameData(data)
	GameData = data
	RestoreRoads()
end

-- Files changed in the game's folder while it runs, as the engine's watch of the folder hands them
-- to FileSystemChanged a batch at a time: the scripts that only define (the menu, the editor's keys,
-- the object classes) are run again, a picture is read again, and the entities that draw a changed
-- mesh or material are made afresh. The scripts that hold the running game's state (its start-up,
-- the realm's frame handler, the notices) count from the next start, and the log says so; so do the
-- compiled material sets, which no entity names as a file of its own.
local rerun = { ["menu.lua"] = true, ["editor.lua"] = true, ["objects.lua"] = true }
local pictures = { tga = true, dds = true, png = true, jpg = true }
local entityFiles = { smsh = true, skmsh = true, gr2 = true, mtl = true, mtlbin = true }

local function Changed(name, change)
	local lower = string.lower(name)
	local script = string.match(lower, "^data/kge/global/([^/]+%.lua)$")
	local extension = string.match(lower, "%.([^./]+)$")
	if script and rerun[script] then
		-- A mistake in the edited script is reported; what the script defined before stays.
		local ran, problem = pcall(dofile, name)
		if not ran then
			printerror(name .. " was changed but does not run: " .. tostring(problem))
			return
		end
		UIL.Invalidate()
		DebugPrint(name .. " was changed and is run again\n")
	elseif script then
		DebugPrint(name .. " was changed: the game reads it at its next start\n")
	elseif pictures[extension] then
		ReloadTexture(name, change)
		DebugPrint(name .. " was changed and is read again\n")
	elseif entityFiles[extension] then
		-- The engine names the files of entities as the editor's tools write them, below appdata/.
		if (ReloadEntityComponent("appdata/" .. name, change) or 0) > 0 then
			DebugPrint(name .. " was changed: the entities drawn with it are made again\n")
		else
			DebugPrint(name .. " was changed: no entity drawn now names it; the game reads it at its next start\n")
		end
	end
end

function FileSystemChanged(list)
	for _, c in ipairs(list) do
		if c.change ~= "Deleted" then Changed(c.filename, c.change) end
	end
end

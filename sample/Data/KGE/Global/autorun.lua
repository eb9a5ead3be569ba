-- The sample game's start-up, run by the engine before its boot draws: the interface hooks the
-- engine calls, the window and the renderer, and the menu the interface draws.

-- The interface table and the signals come from the boot pack.
dofile("Data/KGE/Global/ui.lua")
dofile("Data/KGE/Global/savegame.lua")
dofile("Data/KGE/Global/time.lua")
dofile("Data/KGE/Global/objlist.lua")

-- The terrain types the boot reads once: the sample's realm is grass only.
TerrainTextures = { terrains = { [0] = { name = "Grass", tiles = 4 } } }

-- Headless runs (tools/run --smoke) keep drawing without focus, take a screenshot and quit.
local smoke = os.getenv("VELTRANA_SMOKE")
if smoke then
	SetVar("config.RunUnfocused", 1)
	SetVar("kr.RenderUnfocused", 1)
	-- With VELTRANA_PLAY (tools/run --smoke) the run enters the realm at once, so that the
	-- screenshot shows the realm with the minimap over it rather than the menu.
	Smoke = { frames = 0, shotAt = 90, quitAt = 120, play = os.getenv("VELTRANA_PLAY") ~= nil }
end

-- A wheel notch forward brings the strategy camera 3 metres closer to the ground (the window gives
-- 120 a notch; the camera's UpDownSpeed of 100, set when it is activated, makes it 3 metres).
SetVar("kr.InvertMouseWheel", -1)

-- Particles are simulated and drawn (both are off unless a game turns them on).
SetVar("kr.SimulateParticles", 1)
SetVar("kr.RenderParticles", 1)
-- The water's waves: three frames (00, 17 and 34) drifting against each other.
SetVar("kr.WaterAnimType", 1)
-- The ground is drawn from its textured layers (off unless a game turns it on), at full resolution
-- within 250 + 32 metres of the camera: the whole vale.
SetVar("kr.TerrainTexture", 1)
SetVar("kr.LOD2Distance", 250)
-- The sun casts shadows through a map of 1024 x 1024 depth texels.
SetVar("kr.Shadowmap", 1)
SetVar("kr.ShadowmapSize", 1024)
SetVar("kr.ShadowmapDepth", 1)
-- Grass records are built into eight slots of static geometry around the camera, drawn with the
-- render objects of the ground's cells.
SetVar("kr.MaxGrassSlots", 8)
SetVar("kr.GrassVertexBufferSize", 96)
SetVar("kr.GrassIndexBufferSize", 32)
SetVar("kr.MapRenderObjects", 1)
-- Far objects of billboarded classes are drawn from the billboard atlas the build photographed.
SetVar("kr.ObjectBillboards", 1)
-- Room for a few trails of six seconds, a sample every tenth of a second.
SetVar("kr.MaxTrails", 4)
SetVar("kr.MaxTrailLength", 60)
SetVar("kr.TrailSamplingTime", 100)

-- The shadow map's depth-bias sets, read as the renderer starts: "default" for objects and "terrain"
-- for the ground. The sample's objects and ground need no bias, and draw all faces into the map.
ShadowBias = {
	default = { faces = "all" },
	terrain = { faces = "all" },
}

dofile("Data/KGE/Global/terrain.lua")
-- The folders the game writes to, before the renderer starts: the shaders it compiles are kept in
-- the user's folder and read back from there at the next start.
SetupDirectories(false)
InitRenderEngine()
dofile("Data/KGE/Global/menu.lua")
dofile("Data/KGE/Global/notice.lua")

dofile("Data/KGE/Global/pathfind.lua")
dofile("Data/KGE/Global/realm.lua")
dofile("Data/KGE/Global/realmsave.lua")
dofile("Data/KGE/Global/editor.lua")
dofile("Data/KGE/Global/hotreload.lua")

-- The build's own run that photographs the billboard atlas (VELTRANA_BILLBOARDS, with
-- VELTRANA_SMOKE): once the realm is played the atlas is taken into the game's folder, where every
-- later run finds it, and the run ends.
if os.getenv("VELTRANA_BILLBOARDS") then
	local frames = 0
	AddSignalHandler("OnRender", function()
		frames = frames + 1
		if frames == 2 then
			Play()
			GenerateBillboards()
		elseif frames == 6 then
			quit()
		end
	end)
end

-- A test's probe of the running game, from the game's folder.
local probe = os.getenv("VELTRANA_PROBE")
if probe then dofile(probe) end

terminal = terminal or {}

-- The keys of the realm: P pauses and resumes, F5 saves the game, F9 loads that save, F12 takes a
-- screenshot into the user's folder; each says on screen what it did.
local function RealmKey(key)
	if key == 80 then -- P
		if IsPaused() then
			Resume()
			ResumeAnim()
			ShowNotice("Resumed")
		else
			Pause()
			PauseAnim()
			ShowNotice("Paused: P resumes")
		end
	elseif key == 116 then -- F5
		local target, problem = SaveGame("AppData/", "quick.sav")
		ShowNotice(target and "Saving the game to " .. target or "The game cannot be saved: " .. tostring(problem))
	elseif key == 120 then -- F9
		if io.exists("AppData/quick.sav") then
			LoadGame("AppData/quick.sav")
			ShowNotice("Loading the game saved in AppData/quick.sav")
		else
			ShowNotice("No game to load: F5 saves one to AppData/quick.sav")
		end
	elseif key == 123 then -- F12
		local n = 1
		while io.exists("AppData/screenshot-" .. n .. ".png") do n = n + 1 end
		WriteScreenshot("AppData/screenshot-" .. n .. ".png")
		ShowNotice("Screenshot: AppData/screenshot-" .. n .. ".png")
	else
		return false
	end
	return true
end

-- The load F9 asked for is made at the next frame; when the save is refused the realm plays on as
-- it was, and the player is told so in place of the notice that it was being loaded.
-- The engine names the check a save failed; the player reads what it means.
local refusedSaves = {
	IsValidSavegame = "it is not a save of this game",
	LoadWorldFailed = "the list of realms it was saved in cannot be read",
	InvalidRealmSavegame = "the realm it was saved in is not one of the game's, or its objects do not read",
	LoadCamera = "its camera record is damaged",
}
function LoadGameFailed(file, reason)
	local told = "The game saved in " .. tostring(file) .. " cannot be loaded: "
	local meaning = refusedSaves[reason]
	-- Any other reason is the file reader's account of the damage: the log keeps it for whoever
	-- looks into it, and the player reads what it means.
	if not meaning then
		DebugPrint(told .. tostring(reason) .. "\n")
		meaning = "the file is damaged, or is no save (the log says more)"
	end
	ShowNotice(told .. meaning)
end

-- Escape quits; L shows or hides the landmarks' names in the realm; F2 and the editor's keys go to
-- the editor.
function terminal.KbEvent(event, char, key, rep)
	if event == "KbdKeyDown" and key == 27 then -- Escape
		quit()
		return "break"
	end
	if event == "KbdKeyDown" and key == 76 and Playing and not rep then -- L
		ToggleLabels()
		return "break"
	end
	if event == "KbdKeyDown" and Playing and not rep and RealmKey(key) then return "break" end
	if event == "KbdKeyDown" and EditorKey(key) then return "break" end
end

-- The menu's button plays; in the realm a click on the minimap takes the camera there.
function terminal.MouseEvent(event, pt)
	if event == "LButtonDown" and not Playing and PlayButton:minx() <= pt:x() and pt:x() < PlayButton:maxx()
		and PlayButton:miny() <= pt:y() and pt:y() < PlayButton:maxy() then
		Play()
		return "break"
	end
	if event == "LButtonDown" and Playing and MinimapClick(pt) then
		return "break"
	end
end
function terminal.SysEvent(event) end

-- Once per presented frame.
AddSignalHandler("OnRender", function()
	if not Smoke then return end
	Smoke.frames = Smoke.frames + 1
	if Smoke.frames == 1 then
		DebugPrint("particle systems loaded: fire " .. tostring(ParticlesDoExist("particles/fire")) .. "\n")
	elseif Smoke.frames == 2 and Smoke.play then
		SetVar("kr.InterfaceInScreenshot", 1)
		Play()
	elseif Smoke.frames == Smoke.shotAt then
		-- A picture of the menu would pass for a run that played: without the realm there is none.
		if Smoke.play and not Playing then
			printerror("The realm was not entered: no screenshot is taken (the log's \"Can't change world\" line says why)")
		else
			WriteScreenshot("AppData/smoke.png")
		end
	elseif Smoke.frames == Smoke.quitAt then
		quit()
	end
end)

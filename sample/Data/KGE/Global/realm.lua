-- The sample game's world: the vale is entered on the first frame, the ground under the tower is
-- levelled, its tower, banner, camp fire, guard and walker are placed, a brick road is laid in front
-- of the tower and runs out into a dirt track, a meadow of tufts grows beside the tower, and beacons
-- stand on the far rim, so far from the eye that they are drawn from the billboard atlas. The walker
-- walks by the pathfinder between the path in front of the tower and the far side of the pond. Play
-- shows it from the strategy camera in place of the menu. The engine objects are kept in GameData.objects, so that they travel
-- with every save.

-- The strategy camera's settings (metres) and its movement keys.
kr.RTSCamera = { MinHeight = 15, MaxHeight = 60, LookatDist = 40 }
MiscKeys = {
	CameraForward = { key = "UP" }, CameraBack = { key = "DOWN" },
	CameraLeft = { key = "LEFT" }, CameraRight = { key = "RIGHT" },
}

-- The walker's rounds: from the path in front of the tower to the far side of the pond and back.
-- The realm's pathfinder finds its way around the water.
local targets = { point(6250, 4800), point(1500, 2500) }

local function Objects()
	local found = {}
	for name, cobject in pairs(GameData.objects or {}) do found[name] = ObjectOf(cobject) end
	return found
end

-- Moves the walker one step along its path once it has ended its last one, and sends it to its
-- next target when it arrives (or has no path, as after loading a game saved before it had one).
local function Walk()
	local walker = Objects().walker
	if not walker or not IsValid(walker) or walker:TimeToPosInterpolationEnd() > 0 then return end
	local state, to, time = pf.GetNextPoint(walker)
	if state == const.pfInProgress then
		walker:SetPos(to, time)
		return
	end
	GameData.leg = (GameData.leg or 0) % #targets + 1
	pf.FindPath(walker, targets[GameData.leg])
end

-- The tower stands on ground levelled to the height around it, blending into the slopes beyond,
-- under a fog that ends well past the vale.
local function ShapeGround(centre)
	local height = terrain.GetAreaHeight(centre, 400)
	terrain.SetHeightCircle(centre, 400, 800, height)
	-- The realm holds its passability back while it loads; from here on it follows the ground.
	ResumePassEdits()
	SetFogRange(2000, 9000, 0)
end

-- The roads of the vale, each the four points of its spline and its entity state: the brick road
-- crosses the vale in front of the tower; east of it a transition of two texture lengths leads from
-- the dirt track at its free end into the brick.
local roads = {
	{ { 1400, 1900 }, { 2400, 1900 }, { 3400, 1900 }, { 4400, 1900 } },
	{ { 4400, 1900 }, { 4800, 1900 }, { 5200, 1900 }, { 5600, 1900 }, state = "transition" },
}

local function Spline(road)
	local spline = {}
	for i, at in ipairs(road) do spline[i] = point(at[1], at[2]) end
	return spline
end

-- What the road system reads of a road: its spline, and the kinds of road it is and joins.
local function ShapeRoad(object, road)
	object.RoadSpline = Spline(road)
	object:Road_SetMasks(1, 1)
end

-- Roads of the road class along their splines; GameData.roads keeps them in the order above.
local function LayRoads()
	GameData.roads = {}
	for i, road in ipairs(roads) do
		local object = Place("Road", point(road[1][1], road[1][2]))
		ShapeRoad(object, road)
		if road.state then object:SetState(GetStateIdx(road.state)) end
		GameData.roads[i] = object.__cobject
	end
	UpdateRoadSystem()
end

-- Saves hold neither points nor the road system's masks: a loaded game's roads are shaped again
-- before the road system reads them. A save made after a world change names roads of the realm
-- that was left: those are gone and are dropped.
function RestoreRoads()
	local kept = {}
	for i, cobject in ipairs(GameData.roads or {}) do
		local road = ObjectOf(cobject)
		if IsValid(road) and roads[i] then
			ShapeRoad(road, roads[i])
			kept[#kept + 1] = cobject
		end
	end
	GameData.roads = kept
end

-- Tufts west of the tower, packed into the terrain's grass records (the objects are gone then) and
-- drawn by the grass renderer in a meadow's greens.
local function PlantMeadow()
	-- ARGB colours as scripts hold them, signed: 0xff307020 and 0xff50a030.
	SetVar("kr.GrassColorPercentMin", -13602784)
	SetVar("kr.GrassColorPercentMax", -11493328)
	for x = 700, 2100, 140 do
		for y = 2900, 3900, 140 do
			Place("Tuft", point(x + (y % 280) / 2, y), (x + y) % 360)
		end
	end
	terrain.PackGrass()
end

-- Beacons on the far rim of the vale, beyond the distance at which their models fade.
local function PlaceBeacons()
	for _, at in ipairs({ point(700, 5900), point(1900, 6000), point(4000, 6100), point(6000, 6000) }) do
		Place("Beacon", at, 30)
	end
end

local function Populate()
	ShapeGround(point(3000, 3000))
	local tower = Place("Tower", point(3000, 3000), 45)
	local banner = Place("Banner", point(3000, 3000))
	tower:Attach(banner, -1)
	local walker = Place("Walker", point(1500, 2500), 90)
	-- Always on its rounds: it steps at the pace of its walking state.
	walker:SetState(GetStateIdx("walk"))
	-- A guard waving beside the tower, facing the camera.
	local guard = Place("Guard", point(2600, 2700), 0)
	-- A placed object plays nothing until its state is set; setting the state it has already is
	-- left alone, so the wave is started on the state's channel.
	guard:SetAnim(1, guard:GetState(), const.eDontCrossfade)
	-- A camp fire on the path in front of the tower.
	local fire = PlaceParticles("particles/fire", "CampFire")
	fire:SetPos(point(3000, 2600))
	LayRoads()
	PlantMeadow()
	PlaceBeacons()
	GameData.objects = { tower = tower.__cobject, banner = banner.__cobject, walker = walker.__cobject,
		fire = fire.__cobject, guard = guard.__cobject }
	GameData.leg = 0
	Walk()
end

-- The names over the realm's landmarks, which the player shows and hides with L.
local labels
function ToggleLabels()
	if labels then
		for _, id in ipairs(labels) do RemoveWorldLabel(id) end
		labels = nil
		return false
	end
	local tower = point(3000, 3000)
	labels = { AddWorldLabel(point(3000, 3000, terrain.GetHeight(tower) + 1000), "Watchtower", 0xFFFFE080) }
	return true
end

-- Leaves the menu for the realm, seen from the south over the tower.
function Play()
	if Playing or not RealmEntered then return end
	Playing = true
	cameraRTS.Activate()
	cameraRTS.SetProperties({ UpDownSpeed = 100 })
	cameraRTS.SetCamera(point(3200, -1500, 4500), point(3200, 3200, 1100))
	-- The camera follows keys and mouse only while the window has focus; a headless run holds it
	-- locked, where it still places its frame.
	if Smoke then
		camera.Lock()
		CameraHeld = true
	end
	-- The loading picture stays over the realm until it is whole: the sky read and switched to, and
	-- the objects in view given their render data, which the frame builder makes as it builds the
	-- first frame that sees them. The scene is drawn once the picture is recorded, so that the menu
	-- never shows over it.
	Loading = true
	LoadingRecorded = false
	UIL.Invalidate()
end

local sceneAsked = false

-- The realm last saved from the editor (Ctrl-S writes it under AppData/Realms) is played in place of
-- the shipped one, so that the edits come back after a restart; the shipped one when it cannot be.
-- Why the shipped one was refused, when it was.
local function EnterRealm()
	if io.exists("AppData/Realms/Greenvale/Greenvale.terrain") then
		EngineChangeWorld("AppData/Realms", "Greenvale")
		if terrain.GetMapSize() ~= nil then return end
		printerror("The realm saved under AppData/Realms/Greenvale could not be entered: the shipped one is played")
	end
	local _, refusal = EngineChangeWorld("Data/Realms", "Greenvale")
	return refusal
end

local entered = false
local frames = 0
-- The sky the assembly made; switched to once its textures are read.
local sky = "Data/Sky/vale"

AddSignalHandler("OnRender", function()
	frames = frames + 1
	if not entered then
		entered = true
		local refusal = EnterRealm()
		-- A realm that could not be entered (the log's "Can't change world" line says why) leaves
		-- the game on its menu, which says why too.
		RealmEntered = terrain.GetMapSize() ~= nil
		RealmRefusal = not RealmEntered and refusal or nil
		-- The menu replaces the loading picture, with Play or with the reason there is none.
		Loading = false
		UIL.Invalidate()
		if not RealmEntered then
			sky = nil
			return
		end
		-- The realm's scene: the far plane 2047 metres from the eye; the objects lit by a warm sun
		-- under the clear sky the assembly made.
		SetFarZ(204700, 0)
		SetSkyColor(0x404850, 0)
		SkyboxPrefetchStart(sky)
		SetSunColor(0xB0A080, 0)
		-- An object that cannot be placed stops the placing there; the realm plays on with what was
		-- placed, and the log says what was left out.
		local populated, problem = pcall(Populate)
		Resume()
		ResumeAnim()
		if not populated then
			error(tostring(problem) .. " (the objects placed after it in Populate are missing)", 0)
		end
		return
	end
	if sky and SkyboxPrefetchDone() then
		SetSkybox(sky)
		sky = nil
	end
	if Loading and Playing then
		if not sceneAsked then
			if LoadingRecorded then
				SetRenderMode("scene")
				sceneAsked = true
			end
		elseif not sky then
			-- The frame that takes the picture away is built with the scene like those under it:
			-- each frame more under the picture would cost as much as the realm's first and show
			-- nothing more.
			Loading = false
			UIL.Invalidate()
		end
	end
	Walk()
end)

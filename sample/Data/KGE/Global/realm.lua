-- The sample game's world: the vale is entered on the first frame, the ground under the tower is
-- levelled, its tower, banner and walker are placed, and the walker paces along the path in front
-- of the tower. Play shows it from the strategy camera in place of the menu. The engine objects are
-- kept in GameData.objects, so that they travel with every save.

-- The strategy camera's settings (metres) and its movement keys.
kr.RTSCamera = { MinHeight = 15, MaxHeight = 60, LookatDist = 40 }
MiscKeys = {
	CameraForward = { key = "UP" }, CameraBack = { key = "DOWN" },
	CameraLeft = { key = "LEFT" }, CameraRight = { key = "RIGHT" },
}

local path = { point(1500, 2500), point(4500, 2500), point(4500, 3500), point(1500, 3500) }
local stepTime = 3000

local function Objects()
	local found = {}
	for name, cobject in pairs(GameData.objects or {}) do found[name] = ObjectOf(cobject) end
	return found
end

-- Sends the walker to the next point of its path, a little every game second.
local function Walk()
	local walker = Objects().walker
	if not walker or not IsValid(walker) then return end
	GameData.leg = ((GameData.leg or 0) % #path) + 1
	walker:SetPos(path[GameData.leg], stepTime)
end

-- The tower stands on ground levelled to the height around it, blending into the slopes beyond,
-- under a fog that ends well past the vale.
local function ShapeGround(centre)
	local height = terrain.GetAreaHeight(centre, 400)
	terrain.SetHeightCircle(centre, 400, 800, height)
	SetFogRange(2000, 9000, 0)
end

local function Populate()
	ShapeGround(point(3000, 3000))
	local tower = Place("Tower", point(3000, 3000), 45)
	local banner = Place("Banner", point(3000, 3000))
	tower:Attach(banner, -1)
	local walker = Place("Walker", path[1], 90)
	GameData.objects = { tower = tower.__cobject, banner = banner.__cobject, walker = walker.__cobject }
	GameData.leg = 1
	Walk()
end

-- Leaves the menu for the realm, seen from the south over the tower.
function Play()
	if Playing then return end
	Playing = true
	cameraRTS.Activate()
	cameraRTS.SetCamera(point(3200, -1500, 4500), point(3200, 3200, 1100))
	-- The camera follows keys and mouse only while the window has focus; a headless run holds it
	-- locked, where it still places its frame.
	if Smoke then camera.Lock() end
	SetRenderMode("scene")
	UIL.Invalidate()
end

local entered = false
local frames = 0

AddSignalHandler("OnRender", function()
	frames = frames + 1
	if not entered then
		entered = true
		EngineChangeWorld("Data/Realms", "Greenvale")
		-- The realm's scene: the far plane 2047 metres from the eye; the objects lit by a warm sun
		-- over a grey sky.
		SetFarZ(204700, 0)
		SetSkyColor(0x404850, 0)
		SetSunColor(0xB0A080, 0)
		Populate()
		Resume()
		ResumeAnim()
		return
	end
	if frames % 90 == 0 then Walk() end
end)

-- The units benchmark's probe, run by the sample when VELTRANA_PROBE names it, in the wide realm
-- the benchmark saves under AppData in place of the shipped one. Once the realm is played it places
-- UNITS_COUNT walkers in the field east of the vale, each on its rounds between its start and a
-- point some thousands of units away, and moves them the way the sample moves its walker: every
-- frame each walker whose last step has ended takes the next point of its path, or is sent back the
-- other way once it arrives. Every fifth frame a tower is placed on the field and the one placed ten
-- towers before it is taken away, so that the paths across either search again. The game runs at
-- its fastest, so that each walker steps every frame. After UNITS_WARMUP frames it logs the window's
-- start, and after UNITS_WINDOW more frames its end: the precise clock, the frames built and the
-- steps taken by then; it ends the game 50 ms later. With UNITS_CHECK set it also checks that the
-- tower placed on a walker's way turned its route. The positions are plain integer formulas, which
-- the benchmark's floor computes alike: keep them in step with unitsBench.cpp.
Smoke.quitAt = nil

local count = tonumber(os.getenv("UNITS_COUNT") or "0")
-- UNITS_SIDE "script": the step's script side alone (see ScriptStep).
local side = os.getenv("UNITS_SIDE") or "engine"
local warmup = tonumber(os.getenv("UNITS_WARMUP") or "60")
local window = tonumber(os.getenv("UNITS_WINDOW") or "150")
local checking = os.getenv("UNITS_CHECK") ~= nil and side ~= "script"

-- The field: 181 x 120 spots 200 units apart, clear of the vale's buildings and of the pond's
-- hollow, wide enough that the places the walkers claim at their routes' ends seldom meet.
local fieldX, fieldY, across, down, spacing = 13000, 600, 181, 120, 200

local function Start(i)
	return point(fieldX + i * 97 % across * spacing + 50, fieldY + i * 89 % down * spacing + 50)
end

-- Two to six thousand units east, and up to fifteen hundred north or south, wrapped into the field.
local function Target(i)
	local dx = 2000 + i * 31 % 40 * 100
	local dy = i * 17 % 30 * 100 - 1500
	local x = (i * 97 % across * spacing + dx) % (across * spacing)
	local y = (i * 89 % down * spacing + dy + down * spacing) % (down * spacing)
	return point(fieldX + x + 50, fieldY + y + 50)
end

local function Obstacle(k)
	return point(fieldX + k * 53 % 180 * 200 + 100, fieldY + k * 37 % 119 * 200 + 100)
end

local frame, walkers, legs, towers, placedTowers = 0, {}, {}, {}, 0
local steps, turnedRoute, windowEnded

local function Send(i)
	local walker = walkers[i]
	legs[i] = 1 - legs[i]
	pf.FindPath(walker, legs[i] == 1 and Target(i - 1) or Start(i - 1))
end

-- The sample's Walk, for every walker.
local function Step()
	for i = 1, count do
		local walker = walkers[i]
		if walker:TimeToPosInterpolationEnd() <= 0 then
			local state, to, time = pf.GetNextPoint(walker)
			if state == const.pfInProgress then
				walker:SetPos(to, time)
			else
				Send(i)
			end
			steps = steps + 1
		end
	end
end

-- The script side of Step with each engine call replaced by the cheapest C function there is,
-- `type`, over tables reached through two __index levels as the walkers' tables are; the point the
-- path hands back is made by the point constructor. Its walkers never move, nor does any path.
ScriptStepStub = { GetNextPoint = type, inProgress = "table" }

local function ScriptWalkers()
	local methods = setmetatable({}, { __index = { TimeToPosInterpolationEnd = type, SetPos = type } })
	local meta = { __index = methods }
	for i = 1, count do walkers[i] = setmetatable({ __cobject = i }, meta) end
end

local function ScriptStep()
	for i = 1, count do
		local walker = walkers[i]
		if walker:TimeToPosInterpolationEnd() then
			local state, to, time = ScriptStepStub.GetNextPoint(walker), point(i, i), 800
			if state == ScriptStepStub.inProgress then
				walker:SetPos(to, time)
			end
			steps = steps + 1
		end
	end
end

local function PlaceTower()
	placedTowers = placedTowers + 1
	towers[placedTowers] = Place("Tower", Obstacle(placedTowers), 0)
	local old = towers[placedTowers - 10]
	if old then
		__DestroyObject(old)
		towers[placedTowers - 10] = nil
	end
end

local function Mark(what)
	printerror("probe: " .. what .. " " .. QueryPerformanceCounterPrecise() .. " frames " .. GetFrameMark()
		.. " steps " .. steps)
end

local function Route(walker)
	local route = pf.GetCurrentPath(walker)
	local text = {}
	for i, p in ipairs(route) do text[i] = p:x() .. "," .. p:y() end
	return table.concat(text, ";")
end

AddSignalHandler("OnRender", function()
	frame = frame + 1
	if windowEnded then
		-- The benchmark samples the threads' CPU time while the game runs: it plays on past the
		-- window's end until the benchmark has a sample that follows it.
		if io.exists("AppData/window-sampled") then quit() end
		return
	end
	if frame == 2 then
		Play()
	elseif frame == 10 then
		SetTimeFactor(100000)
		cameraRTS.SetCamera(point(19000, 1900, 4500), point(19000, 6600, 1100))
		if side == "script" then ScriptWalkers() end
		for i = 1, side == "script" and 0 or count do
			local walker = Place("Walker", Start(i - 1), 90)
			walker:SetState(GetStateIdx("walk"))
			walkers[i] = walker
			legs[i] = 0
			Send(i)
		end
		steps = 0
	elseif frame > 10 then
		if checking and frame == 12 and count > 0 then
			-- A tower halfway along the first walker's first leg must turn it.
			local route = pf.GetCurrentPath(walkers[1])
			local from = walkers[1]:GetVisualPos()
			turnedRoute = Route(walkers[1])
			if #route > 0 then
				Place("Tower", point((from:x() + route[1]:x()) / 2, (from:y() + route[1]:y()) / 2), 0)
			end
		elseif checking and frame == 20 and turnedRoute then
			printerror("probe: route turned " .. tostring(Route(walkers[1]) ~= turnedRoute))
		end
		if frame % 5 == 0 then PlaceTower() end
		if side == "script" then ScriptStep() else Step() end
		if frame == 10 + warmup then
			Mark("window start")
		elseif frame == 10 + warmup + window then
			Mark("window end")
			local valid = 0
			for _, walker in ipairs(walkers) do
				if side == "script" or IsValid(walker) then valid = valid + 1 end
			end
			printerror("probe: valid walkers " .. valid .. " of " .. count)
			local note = io.open("AppData/window-ended", "w")
			note:write("ended\n")
			note:close()
			windowEnded = true
		end
	end
end)

-- The placement benchmark's probe, run by the sample when VELTRANA_PROBE names it: once the realm is
-- played, in one frame, it either places PLACE_COUNT objects of PLACE_CLASS through the sample's
-- Place, the way the sample's scripts place theirs (PLACE_SIDE "engine"), or makes the same script
-- tables and points without the engine (PLACE_SIDE "plain"), or does what Place does on the script
-- side with each engine call replaced by the cheapest C function there is, `type` (PLACE_SIDE
-- "floor": the table, its links both ways and two method calls through two __index levels, which
-- no engine that keeps its objects' script tables places for less). Each side runs in a game of its
-- own, from a full collection: in one game the side that ran second found the script heap's memory
-- already touched and its collector steps went over the first side's tables. It logs the time, and
-- for the placements the number of placed objects that are valid and the time of the frame that
-- follows; then it ends the game. Each side's loop runs inside xpcall, which nothing else in the game
-- calls: tools/count-placement counts the instructions inside it alone.
Smoke.quitAt = nil

local count = tonumber(os.getenv("PLACE_COUNT") or "0")

local class = os.getenv("PLACE_CLASS") or "Beacon"
local side = os.getenv("PLACE_SIDE") or "engine"
local frame, placed, mark = 0, {}, 0

-- The engine's precise clock counts 10 microseconds; a thousand placements take about a
-- millisecond, which the millisecond clock cannot tell apart from two.
local function Since(start)
	local ticks = QueryPerformanceCounterPrecise() - start
	return (ticks - ticks % 100) / 100 .. "." .. string.format("%02d", ticks % 100)
end

-- Runs the side's loop inside xpcall (the counter's mark); an error in it still ends in the log.
local function Measured(loop)
	local ran, message = xpcall(loop, debug.traceback)
	if not ran then error(message, 0) end
end

-- The n-th position on a grid of 150 columns, 40 units apart.
local function At(n)
	local column = n % 150
	return point(200 + column * 40, 200 + (n - column) / 150 * 40)
end

AddSignalHandler("OnRender", function()
	frame = frame + 1
	if frame == 2 then
		Play()
	elseif frame == 10 then
		collectgarbage("collect")
		if side == "plain" then
			local plain = {}
			local start = QueryPerformanceCounterPrecise()
			Measured(function()
				local meta = { __index = SampleObject }
				for n = 0, count - 1 do
					local object = setmetatable({}, meta)
					object.pos = At(n)
					plain[n + 1] = object
				end
			end)
			printerror("probe: plain tables " .. #plain .. " in " .. Since(start) .. " ms")
			quit()
			return
		end
		if side == "floor" then
			local start = QueryPerformanceCounterPrecise()
			Measured(function()
				local methods = setmetatable({}, { __index = { SetPos = type, SetAngle = type } })
				local meta, tables, make = { __index = methods }, {}, type
				for n = 0, count - 1 do
					local object = setmetatable({}, meta)
					make(class, object)
					object.__cobject = object
					tables[object] = object
					object:SetPos(At(n))
					object:SetAngle(n % 360)
					placed[n + 1] = object
				end
			end)
			printerror("probe: floor " .. #placed .. " in " .. Since(start) .. " ms")
			quit()
			return
		end
		local start = QueryPerformanceCounterPrecise()
		Measured(function()
			for n = 0, count - 1 do
				placed[n + 1] = Place(class, At(n), n % 360)
			end
		end)
		local placeTime = Since(start)
		local valid = 0
		for _, object in ipairs(placed) do
			if IsValid(object) then valid = valid + 1 end
		end
		printerror("probe: placed " .. valid .. " of " .. count .. " in " .. placeTime .. " ms")
		mark = GetClock()
	elseif frame == 11 then
		printerror("probe: next frame " .. (GetClock() - mark) .. " ms")
		quit()
	end
end)

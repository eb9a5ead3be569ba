-- The placement benchmark's probe, run by the sample when VELTRANA_PROBE names it: once the realm is
-- played it places PLACE_COUNT objects of PLACE_CLASS in one frame through the sample's Place, the
-- way the sample's scripts place theirs, and beside them makes the same script tables and points
-- without the engine, each loop from a full collection with nothing of the other alive. It logs both
-- times, the number of placed objects that are valid, and the time of the frame that follows; then
-- it ends the game.
Smoke.quitAt = nil

local count = tonumber(os.getenv("PLACE_COUNT") or "0")

local class = os.getenv("PLACE_CLASS") or "Beacon"
local frame, placed, mark = 0, {}, 0

-- The engine's precise clock counts 10 microseconds; a thousand placements take about a
-- millisecond, which the millisecond clock cannot tell apart from two.
local function Since(start)
	local ticks = QueryPerformanceCounterPrecise() - start
	return (ticks - ticks % 100) / 100 .. "." .. string.format("%02d", ticks % 100)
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
		-- Each loop starts from the same collector state: a full collection before it, and the plain
		-- tables let go before the placements, whose collector steps would otherwise go over them too.
		collectgarbage("collect")
		local plain, meta = {}, { __index = SampleObject }
		local start = QueryPerformanceCounterPrecise()
		for n = 0, count - 1 do
			local object = setmetatable({}, meta)
			object.pos = At(n)
			plain[n + 1] = object
		end
		local plainTime = Since(start)
		plain = nil
		collectgarbage("collect")
		local between = QueryPerformanceCounterPrecise()
		for n = 0, count - 1 do
			placed[n + 1] = Place(class, At(n), n % 360)
		end
		local placeTime = Since(between)
		local valid = 0
		for _, object in ipairs(placed) do
			if IsValid(object) then valid = valid + 1 end
		end
		printerror("probe: placed " .. valid .. " of " .. count .. " in " .. placeTime .. " ms, plain tables in "
			.. plainTime .. " ms")
		mark = GetClock()
	elseif frame == 11 then
		printerror("probe: next frame " .. (GetClock() - mark) .. " ms")
		quit()
	end
end)

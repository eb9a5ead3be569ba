-- The game's clocks. Each step the engine offers how far real time and game time may move; the
-- scripts take the whole step (this is where the game's timers would run) and set the clocks.
function RealTime()
	return 0
end

function AdvanceRealTime(time, set)
	set(time)
end

function AdvanceGameTime(time, set)
	set(time)
end

-- The boot benchmark's probe, run by the sample when VELTRANA_PROBE names it: it plays as soon as the
-- menu has been shown, as a player's click on Play does, and logs the precise clock (10 µs ticks)
-- when the menu's first frame and the realm's first frame were presented; then it ends the game.
-- The frame handlers run once a frame is presented, after the sample's own: the frame whose
-- handlers take the menu's or the realm's loading picture away is followed by the first that
-- shows what is under it.
Smoke.quitAt = nil
Smoke.shotAt = nil

local step, menuAt = "booting", nil

AddSignalHandler("OnRender", function()
	if step == "booting" then
		if RealmEntered == false then
			printerror("probe: the realm was not entered")
			quit()
		elseif RealmEntered and not Loading then
			step = "menu next"
		end
	elseif step == "menu next" then
		menuAt = QueryPerformanceCounterPrecise()
		Play()
		step = "loading"
	elseif step == "loading" then
		if not Loading then step = "realm next" end
	elseif step == "realm next" then
		printerror("probe: menu at " .. menuAt .. ", realm at " .. QueryPerformanceCounterPrecise())
		step = "done"
		quit()
	end
end)

-- The sample game's start-up, run by the engine before its boot draws: the interface hooks the
-- engine calls, the window and the renderer, and the menu.

-- The interface table and the signals come from the boot pack.
dofile("Data/KGE/Global/ui.lua")
dofile("Data/KGE/Global/savegame.lua")

-- Headless runs (tools/run --smoke) keep drawing without focus, take a screenshot and quit.
local smoke = os.getenv("VELTRANA_SMOKE")
if smoke then
	SetVar("config.RunUnfocused", 1)
	SetVar("kr.RenderUnfocused", 1)
	-- The developers' frame-time counter in the screenshot's top left corner.
	SetVar("config.Developer", 1)
	SetVar("kr.FpsCounter", 2)
	Smoke = { frames = 0, shotAt = 90, quitAt = 120 }
end

InitRenderEngine()

terminal = terminal or {}

-- The menu: a cleared frame; Escape quits.
function terminal.KbEvent(event, char, key, rep)
	if event == "KbdKeyDown" and key == 27 then -- Escape
		quit()
		return "break"
	end
end

function terminal.MouseEvent(event, pt) end
function terminal.SysEvent(event) end

-- Once per presented frame.
AddSignalHandler("OnRender", function()
	if not Smoke then return end
	Smoke.frames = Smoke.frames + 1
	if Smoke.frames == Smoke.shotAt then
		WriteScreenshot("AppData/smoke.png")
	elseif Smoke.frames == Smoke.quitAt then
		quit()
	end
end)

-- A short line at the foot of the played screen that confirms what a key did (a save, a load, a
-- screenshot, a realm saved), gone after three seconds; the log keeps it too.
local shownFor = 3000
local text, untilTime

function ShowNotice(line)
	text, untilTime = line, RealTime() + shownFor
	DebugPrint(line .. "\n")
	UIL.Invalidate()
end

-- The line shown now, or nil.
function NoticeText()
	return text
end

function DrawNotice()
	if not text then return end
	local screen = UIL.GetScreenSize()
	-- Above the editor's status line while the editor is on.
	local y = screen:sizey() - (EditorOn and 56 or 26)
	UIL.DrawSolidRect(box(0, y - 4, screen:sizex(), y + 26), 0xA0000000)
	UIL.DrawText(text, point(10, y), "style:body", 0xFFFFFFFF)
end

-- Once its time is up the interface is recorded again without it.
AddSignalHandler("OnRender", function()
	if text and RealTime() >= untilTime then
		text = nil
		UIL.Invalidate()
	end
end)

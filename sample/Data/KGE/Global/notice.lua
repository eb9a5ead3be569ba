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

local margin, lineHeight, font = 10, 24, "style:body"

-- A text in the lines it takes within a width: what does not fit goes on below, broken between
-- words.
function WrappedLines(text, width, font)
	local lines, line = {}, nil
	for word in string.gmatch(text, "%S+") do
		local longer = line and line .. " " .. word or word
		if line and UIL.MeasureText(longer, font):sizex() > width then
			table.insert(lines, line)
			line = word
		else
			line = longer
		end
	end
	table.insert(lines, line)
	return lines
end

-- The line shown now in the lines it takes on this screen.
function NoticeLines()
	if not text then return {} end
	return WrappedLines(text, UIL.GetScreenSize():sizex() - 2 * margin, font)
end

function DrawNotice()
	if not text then return end
	local screen = UIL.GetScreenSize()
	local lines = NoticeLines()
	-- Above the editor's status line while the editor is on.
	local bottom = screen:sizey() - (EditorOn and 30 or 0)
	local y = bottom - 26 - (#lines - 1) * lineHeight
	UIL.DrawSolidRect(box(0, y - 4, screen:sizex(), bottom), 0xA0000000)
	for i, line in ipairs(lines) do
		UIL.DrawText(line, point(margin, y + (i - 1) * lineHeight), font, 0xFFFFFFFF)
	end
end

-- Once its time is up the interface is recorded again without it.
AddSignalHandler("OnRender", function()
	if text and RealTime() >= untilTime then
		text = nil
		UIL.Invalidate()
	end
end)

-- The main menu, drawn by the interface: a framed panel with a title, a line of text and a button,
-- the minimap (it shows a realm once one is loaded and seen) and the intro clip playing in a window
-- of its own. Recorded afresh only when the interface is invalidated; once the player plays, only the
-- minimap stays, in the top right corner, and while the editor is on its status line at the foot.

FontStyles = FontStyles or {}
FontStyles.title = "DejaVu Sans, 32, bold"
FontStyles.body = "DejaVu Sans, 16"

-- The scripts' real-time clock, in milliseconds; transitions run on it.
function RealTime()
	return GetClock()
end

-- Opened on the first recording: the interface's pack is mounted by then.
local intro

PlayButton = box(80, 170, 208, 218)

-- Where the minimap stands while the realm is played: the top right corner.
function PlayMinimapBox()
	local screen = UIL.GetScreenSize()
	return box(screen:sizex() - 170, 10, screen:sizex() - 10, 170)
end

-- A click on the played minimap moves the strategy camera's look-at to the ground clicked, keeping
-- its height and heading. The minimap shows world (x, y) at (1 - x / width, 1 - y / height) of its
-- box: map column 0 at its right, row 0 at its bottom.
function MinimapClick(pt)
	local map = PlayMinimapBox()
	if pt:x() < map:minx() or pt:x() >= map:maxx() or pt:y() < map:miny() or pt:y() >= map:maxy() then
		return false
	end
	local width, height = terrain.GetMapSize()
	local eye, lookAt = cameraRTS.GetPosLookAt()
	if not width or not eye then return false end
	local target = point(width - (pt:x() - map:minx()) * width / map:sizex(),
		height - (pt:y() - map:miny()) * height / map:sizey(), lookAt:z())
	cameraRTS.SetCamera(point(target:x() + eye:x() - lookAt:x(), target:y() + eye:y() - lookAt:y(), eye:z()), target)
	return true
end

function RenderUIL()
	if Loading then
		DrawLoadingPicture()
		LoadingRecorded = true
		return
	end
	if Playing then
		local map = PlayMinimapBox()
		UIL.DrawSolidRect(box(map:minx() - 2, map:miny() - 2, map:maxx() + 2, map:maxy() + 2), 0xFF000000)
		UIL.DrawMinimap(map)
		if EditorOn then DrawEditorStatus() end
		DrawNotice()
		return
	end
	if not intro then
		intro = UIL.OpenBink("Video/intro.avi") or false
		if intro then
			intro:SetLooping(true)
		end
	end
	local screen = UIL.GetScreenSize()
	local w, h = screen:sizex(), screen:sizey()
	UIL.DrawSolidRect(screen, 0xFF1C2A38)
	UIL.DrawFrame("UI/frame.rect.tga", box(40, 40, w - 40, h - 40), UIL.GetCenterRectangle("UI/frame.rect.tga"), true, false)
	UIL.StretchTextShadow("Veltrana", box(80, 70, 80, 70), "style:title", 0xFFF0E0A0, 0xFF000000, 2, point(1, 1))
	UIL.DrawText("Press Escape to leave.", point(80, 130), "style:body", 0xFFE0E0E0)
	if RealmEntered == false then
		-- The world change's reason, as the log's "Can't change world" line gives it, beside the map.
		local said = "The realm could not be loaded: " .. (RealmRefusal or "the game's log says why.")
		for i, line in ipairs(WrappedLines(said, w - 400, "style:body")) do
			UIL.DrawText(line, point(80, 182 + (i - 1) * 24), "style:body", 0xFFFF8060)
		end
	else
		UIL.DrawImage("UI/button.tga", PlayButton, box(0, 0, 64, 24))
		UIL.DrawText("Play", point(126, 182), "style:body", -1)
	end
	local map = box(w - 300, 80, w - 80, 300)
	UIL.DrawSolidRect(map, 0xFF000000)
	UIL.DrawMinimap(map)
	if intro then
		intro:Draw(box(w - 300, 330, w - 80, 550))
	end
end

UIL.Invalidate()

-- The world editor in the sample: F2 switches it on and off while the realm is played. The left
-- button then shapes the ground with the brush the number keys choose (1 raises, 2 lowers, 3
-- smooths, 4 floods water, 5 paints sand) or, with 6, selects objects with a rubber band or a click
-- and drags them; with 7 a walker waits under the mouse and a click (a drag turns it) places it; 8, 9
-- and 0 move, turn and scale the selection with a gizmo; Ctrl-Z undoes the last stroke; Ctrl-S saves
-- the edited realm under AppData/Realms (realmsave.lua).

-- The brush ids the editor compares EditorState.BrushType with.
local brushIds = {
	"ebtTerrainType", "ebtRoadType", "ebtTerrainSetHeight", "ebtTerrainChangeHeight",
	"ebtTerrainSmoothHeight", "ebtAddWater", "ebtRemoveWater", "ebtObjects", "ebtDeleteObjects",
	"ebtPlaceObjects", "ebtPlaceSingleObject", "ebtGizmoMove", "ebtGizmoScale", "ebtGizmoRotate",
	"ebtSelectPrefab", "ebtEnrichTerrain", "ebtVertexPushHeight", "ebtTerrainMakePath",
	"ebtTerrainRamp", "ebtPassability",
}
for id, name in ipairs(brushIds) do SetVar("const." .. name, id) end

-- The brushes of the number keys: type id, size, height change and, for placing, the class list.
local keyBrushes = {
	[49] = { 4, 800, 400 }, [50] = { 4, 800, -400 }, [51] = { 5, 800, 0 }, [52] = { 6, 400, 0 },
	[53] = { 1, 600, 0 }, [54] = { 8, 0, 0 }, [55] = { 11, 0, 0, "Walker" },
	[56] = { 12, 0, 0 }, [57] = { 14, 0, 0 }, [48] = { 13, 0, 0 },
}

EditorOn = EditorOn or false

-- Snap spots are marked with cubes half a metre wide, in the colour their name carries: the
-- colour names of this table (a colour number for each), lower case, found in the spot's name.
SetVar("const.SnapBoxSize", "0.5") -- scripts give fractions as text
const.CustomGameColors = { [-65281] = "Magenta" } -- 0xFFFF00FF

-- The undo entries of objects the editor deletes and re-creates: the name under which the sample
-- keeps the object in GameData.objects, so that the object brought back by undo takes its place.
local undoEntries, lastEntry = {}, 0

local function NameOf(object)
	for name, cobject in pairs(GameData.objects or {}) do
		if cobject == object.__cobject then return name end
	end
end

local function NewEntry(name)
	lastEntry = lastEntry + 1
	undoEntries[lastEntry] = { name = name }
	return lastEntry
end

function editor.CreateUndoEntrty(object)
	return NewEntry(NameOf(object))
end

function editor.CopyUndoEntry(entry)
	local copied = undoEntries[entry]
	return NewEntry(copied and copied.name)
end

function editor.FreeUndoEntry(entry)
	undoEntries[entry] = nil
end

function editor.ApplyUndoEntrty(object, entry)
	local saved = undoEntries[entry]
	if saved and saved.name and GameData.objects then GameData.objects[saved.name] = object.__cobject end
end

-- The status line shows how many objects are selected.
function editor.EditorSelChangedHook()
	SetVar("EditorState.StatusText3", tostring(#editor.GetSel()) .. " selected")
	UIL.Invalidate()
end

-- While the editor is on, a line at the foot of the screen says so, with the brush and its
-- settings, or what is selected (the editor's EditorState.StatusText1 to 3: the type brush names
-- the ground it paints in the first, the cliffs' type in the second).
function EditorStatusText()
	local text = "Editor"
	for _, name in ipairs({ "EditorState.StatusText1", "EditorState.StatusText2", "EditorState.StatusText3" }) do
		local part = GetVar(name)
		if part and part ~= "" then text = text .. "  |  " .. part end
	end
	return text
end

function DrawEditorStatus()
	local screen = UIL.GetScreenSize()
	local text = EditorStatusText()
	UIL.DrawSolidRect(box(0, screen:sizey() - 30, screen:sizex(), screen:sizey()), 0xC0000000)
	UIL.DrawText(text, point(10, screen:sizey() - 26), "style:body", 0xFFFFFFFF)
end

-- A particle system has nothing of its own to click: dragging a selection that holds the camp fire
-- drags the fire itself.
function ParticleOnClick(object)
	return object
end

-- The sample has no groups dialog. The camera is free again after every stroke, unless the game
-- holds it (a headless run, realm.lua).
function UI.IsGroupsDlgOpen() return false end
function UI.IsCameraEditorLocked() return CameraHeld == true end

function UseBrush(brush)
	SetVar("EditorState.BrushType", brush[1])
	SetVar("EditorState.BrushSize", brush[2])
	SetVar("EditorState.BrushHeightChange", brush[3])
	SetVar("EditorState.BrushStrength", 300)
	SetVar("EditorState.BrushHorizontalTerrainType", 1)
	if brush[4] then SetVar("EditorState.ObjClassList", brush[4]) end
	editor.Reload()
	UIL.Invalidate()
end

function EnterEditor()
	if EditorOn or not Playing then return end
	EditorOn = true
	SetVar("EditorState.Active", 1)
	editor.Enter()
	UseBrush(keyBrushes[49])
end

function LeaveEditor()
	if not EditorOn then return end
	editor.Leave()
	SetVar("EditorState.Active", 0)
	editor.Reload()
	EditorOn = false
	UIL.Invalidate()
end

-- Keys of the editor; true when the key was the editor's.
function EditorKey(key)
	if key == 113 then -- F2
		if EditorOn then LeaveEditor() else EnterEditor() end
		return true
	end
	if not EditorOn then return false end
	if keyBrushes[key] then
		UseBrush(keyBrushes[key])
		return true
	end
	if key == 90 and terminal.IsKeyPressed(17) then -- Ctrl-Z
		editor.Undo()
		return true
	end
	if key == 83 and terminal.IsKeyPressed(17) then -- Ctrl-S
		local name = string.match(GetRealmFolder(), "([^/]+)/$") or "Realm"
		if game.SaveRealm(name) then
			ShowNotice("The realm was saved to AppData/Realms/" .. name)
		else
			printerror("The realm could not be saved to AppData/Realms/" .. name)
			ShowNotice("The realm could not be saved to AppData/Realms/" .. name .. ": the log says why")
		end
		return true
	end
	return false
end

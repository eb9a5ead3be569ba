-- The interface table the engine calls and the signal dispatch of the sample game.

UI = UI or {}

function UI.AddConsoleLog(text, isError) end

-- The engine's texts are translation keys, "[[id][default text][comment]]". The sample game speaks
-- one language, the keys' own: a key translates to its default text, whose placeholders the engine
-- fills; any other text stands for itself.
function TranslateText(text)
	local open = string.find(text, "[[", 1, true)
	local first = string.find(text, "][", 1, true)
	-- Anchored, so that a long text is scanned once rather than from every position.
	local last = string.match(text, "^.*()%]%[")
	local close = string.match(text, "^.*()%]%]")
	if open and first and last and close and open < first and first < last and last < close then
		return string.sub(text, first + 2, last - 1)
	end
	return text
end
function UI.ShowConsoleLog(show) end

-- The loading picture covers the window while Loading is set: from the boot's first frame until the
-- menu is up, and after Play until the realm is shown whole. It lies in this pack, which is read
-- before the first frame.
Loading = true
function DrawLoadingPicture()
	UIL.DrawImage("UI/loading.tga", UIL.GetScreenSize(), box(0, 0, 512, 384))
end
function UI.DestroyConsole() end
-- The ending splash: nothing to show, the game ends at once.
function UI.ShowSplashEnding() quit() end

local handlers = {}

function AddSignalHandler(name, handler)
	handlers[name] = handlers[name] or {}
	table.insert(handlers[name], handler)
end

-- The error each failing handler gave last, and how often in a row.
local failures = setmetatable({}, { __mode = "k" })

-- A handler that fails the same way again (a frame handler fails on every frame) is named once, with
-- its stack; then its count is logged at 10, 100, 1000... times, and once more when it runs again.
local function HandlerFailed(handler, message)
	local failure = failures[handler]
	if not failure or failure.message ~= message then
		failures[handler] = { message = message, count = 1, next = 10 }
		printerror("RaiseSignal error: " .. message)
		return
	end
	failure.count = failure.count + 1
	if failure.count == failure.next then
		failure.next = failure.next * 10
		printerror("RaiseSignal error, " .. failure.count .. " times so far: " .. message)
	end
end

local function HandlerRan(handler)
	local failure = failures[handler]
	if not failure then return end
	failures[handler] = nil
	if failure.count > 1 then
		DebugPrint("RaiseSignal error, " .. failure.count .. " times in all, ended: " .. failure.message .. "\n")
	end
end

-- A handler's error is reported and the signal's other handlers still run: one broken handler (a
-- mod's, or one whose objects a script took apart) must not stop the game's own.
function RaiseSignal(name, ...)
	local list = handlers[name]
	if not list then return end
	for _, handler in ipairs(list) do
		local ran, message = pcall(handler, ...)
		if ran then HandlerRan(handler) else HandlerFailed(handler, tostring(message)) end
	end
end

function LuaAutoDone() end
function MissionAutodone() end
function LoadGameFailed() end

g_Classes = g_Classes or { CObject = { __parents = {}, __ancestors = {} } }
function FileSystemChanged() end
function ApplyOptions() end

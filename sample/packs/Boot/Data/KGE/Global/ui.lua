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

-- A handler's error is reported and the signal's other handlers still run: one broken handler (a
-- mod's, or one whose objects a script took apart) must not stop the game's own.
function RaiseSignal(name, ...)
	local list = handlers[name]
	if not list then return end
	for _, handler in ipairs(list) do
		local ran, message = pcall(handler, ...)
		if not ran then printerror("RaiseSignal error: " .. tostring(message)) end
	end
end

function LuaAutoDone() end
function MissionAutodone() end
function LoadGameFailed() end

g_Classes = g_Classes or { CObject = { __parents = {}, __ancestors = {} } }
function FileSystemChanged() end
function ApplyOptions() end

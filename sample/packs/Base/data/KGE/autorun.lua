-- The engine's classes of the sample game, run by the boot on a reader thread: the folders the game
-- writes to.
SetupDirectories(false)

-- The object classes, once the entities they name are loaded.
dofile("Data/KGE/Global/objects.lua")

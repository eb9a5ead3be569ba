-- The engine's classes of the sample game, run by the boot on a reader thread.

-- The object classes, once the entities they name are loaded.
dofile("Data/KGE/Global/objects.lua")

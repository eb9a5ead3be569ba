-- The type of the object lists the engine hands to the scripts (the editor's selection, an object's
-- group, the objects a placement made): a table of game objects at 1 to n, marked as a list by its
-- class.
objlist = objlist or {}
objlist.userdatatype__ = "objlist"
objlist.__index = objlist

function objlist:new(list)
	return setmetatable(list or {}, self)
end

-- The tables the serializer benchmark codes: entity-like records of 20 named fields mixing small and
-- large integers, negative ones, strings and booleans; and the floor of decoding them, the same
-- tables built by table constructors from their values.
local names = {
  "id", "kind", "owner", "x", "y", "z", "angle", "health", "maxHealth", "name",
  "state", "target", "speed", "armor", "visible", "selected", "team", "level", "order", "tag",
}

local function field(i, j)
  local k = j % 5
  if k == 0 then
    return "unit_" .. ((i * 7 + j) % 997)
  elseif k == 1 then
    return (i * 31 + j) % 100
  elseif k == 2 then
    return i * 100003 + j * 7919
  elseif k == 3 then
    return (i + j) % 2 == 0
  else
    return -((i * 13 + j) % 40000)
  end
end

function MakeRecords(n)
  local records = {}
  for i = 1, n do
    local record = {}
    for j = 1, #names do
      record[names[j]] = field(i, j)
    end
    records[i] = record
  end
  return records
end

-- The values of the records in field order, as the constructors read them.
function RecordValues(records)
  local values, n = {}, 0
  for i = 1, #records do
    local record = records[i]
    for j = 1, #names do
      n = n + 1
      values[n] = record[names[j]]
    end
  end
  return values
end

-- BuildFromConstructors(values, n): the records again, each from one table constructor.
do
  local fields = {}
  for j = 1, #names do
    fields[j] = names[j] .. " = v[b + " .. j .. "]"
  end
  local source = "local v, n = ...\n" ..
    "local out = {}\n" ..
    "for i = 1, n do\n" ..
    "  local b = (i - 1) * " .. #names .. "\n" ..
    "  out[i] = {" .. table.concat(fields, ", ") .. "}\n" ..
    "end\n" ..
    "return out\n"
  -- (The engine's assert gives no value back, so the chunk is checked by hand.)
  local build, problem = loadstring(source, "=constructors")
  if not build then
    error(problem)
  end
  BuildFromConstructors = build
end

function DeepEqual(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then
    return a == b
  end
  for k, v in pairs(a) do
    if not DeepEqual(v, b[k]) then
      return false
    end
  end
  for k in pairs(b) do
    if a[k] == nil then
      return false
    end
  end
  return true
end

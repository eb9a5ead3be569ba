-- A codec in the manner of MessagePack written in plain Lua: the peer the engine's network
-- serializer is measured against. It codes what the serializer codes: the script core's 32-bit
-- integers, strings, booleans, nil and tables (as maps of their pairs).
local char, byte, sub, concat = string.char, string.byte, string.sub, table.concat
local next, type = next, type

-- The four bytes of a 32-bit integer, high first. Division truncates and the remainder takes the
-- dividend's sign in this script core, so a negative value is stepped down byte by byte.
local function int32Bytes(v)
  local b = {}
  for i = 4, 1, -1 do
    local low = v % 256
    if low < 0 then low = low + 256 end
    b[i] = low
    v = (v - low) / 256
  end
  return b[1], b[2], b[3], b[4]
end

local encodeValue

local function encodeInteger(buf, n, v)
  if v >= 0 then
    if v < 0x80 then
      buf[n + 1] = char(v)
    elseif v < 0x100 then
      buf[n + 1] = char(0xcc, v)
    elseif v < 0x10000 then
      buf[n + 1] = char(0xcd, v / 256, v % 256)
    else
      buf[n + 1] = char(0xce, int32Bytes(v))
    end
  elseif v >= -32 then
    buf[n + 1] = char(v + 256)
  elseif v >= -128 then
    buf[n + 1] = char(0xd0, v + 256)
  elseif v >= -32768 then
    local u = v + 65536
    buf[n + 1] = char(0xd1, u / 256, u % 256)
  else
    buf[n + 1] = char(0xd2, int32Bytes(v))
  end
  return n + 1
end

local function encodeString(buf, n, s)
  local len = #s
  if len < 32 then
    buf[n + 1] = char(0xa0 + len)
  elseif len < 0x100 then
    buf[n + 1] = char(0xd9, len)
  elseif len < 0x10000 then
    buf[n + 1] = char(0xda, len / 256, len % 256)
  else
    buf[n + 1] = char(0xdb, int32Bytes(len))
  end
  buf[n + 2] = s
  return n + 2
end

local function encodeTable(buf, n, t)
  -- The count is known only after the pairs: its place is kept and filled last.
  local header = n + 1
  n = header
  local count = 0
  for k, v in next, t do
    n = encodeValue(buf, n, k)
    n = encodeValue(buf, n, v)
    count = count + 1
  end
  if count < 16 then
    buf[header] = char(0x80 + count)
  elseif count < 0x10000 then
    buf[header] = char(0xde, count / 256, count % 256)
  else
    buf[header] = char(0xdf, int32Bytes(count))
  end
  return n
end

function encodeValue(buf, n, v)
  local kind = type(v)
  if kind == "number" then
    return encodeInteger(buf, n, v)
  elseif kind == "string" then
    return encodeString(buf, n, v)
  elseif kind == "table" then
    return encodeTable(buf, n, v)
  elseif v == nil then
    buf[n + 1] = "\192"
  elseif v == false then
    buf[n + 1] = "\194"
  elseif v == true then
    buf[n + 1] = "\195"
  else
    error("cannot encode a " .. kind)
  end
  return n + 1
end

local decodeValue

local function decodeMap(s, pos, count)
  local t = {}
  for _ = 1, count do
    local k, v
    k, pos = decodeValue(s, pos)
    v, pos = decodeValue(s, pos)
    t[k] = v
  end
  return t, pos
end

local function uint16At(s, pos)
  local a, b = byte(s, pos, pos + 1)
  return a * 256 + b
end

-- Wraps as 32-bit arithmetic does, so the high bit gives the sign.
local function int32At(s, pos)
  local a, b, c, d = byte(s, pos, pos + 3)
  return ((a * 256 + b) * 256 + c) * 256 + d
end

function decodeValue(s, pos)
  local b = byte(s, pos)
  if b < 0x80 then
    return b, pos + 1
  elseif b >= 0xe0 then
    return b - 256, pos + 1
  elseif b < 0x90 then
    return decodeMap(s, pos + 1, b - 0x80)
  elseif b >= 0xa0 and b < 0xc0 then
    local last = pos + b - 0xa0
    return sub(s, pos + 1, last), last + 1
  elseif b == 0xc0 then
    return nil, pos + 1
  elseif b == 0xc2 then
    return false, pos + 1
  elseif b == 0xc3 then
    return true, pos + 1
  elseif b == 0xcc then
    return byte(s, pos + 1), pos + 2
  elseif b == 0xcd then
    return uint16At(s, pos + 1), pos + 3
  elseif b == 0xce or b == 0xd2 then
    return int32At(s, pos + 1), pos + 5
  elseif b == 0xd0 then
    local v = byte(s, pos + 1)
    return v < 128 and v or v - 256, pos + 2
  elseif b == 0xd1 then
    local v = uint16At(s, pos + 1)
    return v < 32768 and v or v - 65536, pos + 3
  elseif b == 0xd9 then
    local last = pos + 1 + byte(s, pos + 1)
    return sub(s, pos + 2, last), last + 1
  elseif b == 0xda then
    local last = pos + 2 + uint16At(s, pos + 1)
    return sub(s, pos + 3, last), last + 1
  elseif b == 0xdb then
    local last = pos + 4 + int32At(s, pos + 1)
    return sub(s, pos + 5, last), last + 1
  elseif b == 0xde then
    return decodeMap(s, pos + 3, uint16At(s, pos + 1))
  elseif b == 0xdf then
    return decodeMap(s, pos + 5, int32At(s, pos + 1))
  end
  error("unknown tag " .. b .. " at byte " .. pos)
end

MsgPack = {
  Encode = function(v)
    local buf = {}
    local n = encodeValue(buf, 0, v)
    return concat(buf, "", 1, n)
  end,
  Decode = function(s)
    return (decodeValue(s, 1))
  end,
}

-- Brevant's link protocol for the packet analyser: Ethernet frames of
-- EtherType 0x6262, each one message of 1286 bytes (the Ethernet header
-- included), numbers big-endian.
--
-- Filter name: brevant (brevant.category, brevant.opcode, brevant.sequence,
-- brevant.message, brevant.text, brevant.ssid2, ...). The anti-theft command's
-- lock code shows as asterisks unless the preference "Show the lock code" is
-- set (Edit > Preferences > Protocols > BREVANT, or
-- tshark -o brevant.show_lock_code:TRUE); brevant-cli --capture masks it in the
-- file itself unless asked not to.

local brevant = Proto("brevant", "Brevant link protocol")

local FRAME_SIZE = 1286
local HEADER = 14 -- the Ethernet header before our fields
local DATA_FIELD = 1024

-- Offsets in the frame, as the protocol counts them (the Ethernet header
-- included); the dissector is handed the frame from HEADER on.
local OFFSET = {
  category = 14,
  sequence = 16,
  opcode = 18,
  transfer_count = 20,
  discovery = 22,
  chunk_flag = 222,
  reserved = 224,
  data = 260,
  data_length = 1284,
}

local categories = {
  [0] = "DISCOVERY",
  [1] = "PARA_DATA",
  [2] = "LOG_DATA",
  [3] = "JSON_CMD_DATA",
}

local opcodes = {
  [1] = "OP_DISCOVER",
  [2] = "OP_PARA_CHUNK",
  [3] = "OP_LOGO_CHUNK",
  [4] = "OP_ACK",
  [5] = "OP_PARA_FAIL",
  [6] = "OP_PARA_OK",
  [7] = "OP_LOGO_FAIL",
  [8] = "OP_LOGO_OK",
  [9] = "OP_CMD_FAIL",
  [10] = "OP_CMD_OK",
  [11] = "OP_CMD",
}

local chunk_flags = {
  [0] = "middle chunk",
  [1] = "first chunk",
  [2] = "last chunk",
}

-- The message each opcode names in its category.
local messages = {
  [0] = { [1] = "Discovery request", [4] = "Discovery response" },
  [1] = {
    [2] = "Configuration chunk",
    [4] = "Acknowledgement",
    [5] = "Configuration failed",
    [6] = "Configuration applied",
  },
  [2] = {
    [3] = "Logo chunk",
    [4] = "Acknowledgement",
    [7] = "Logo failed",
    [8] = "Logo applied",
  },
  [3] = {
    [4] = "Acknowledgement",
    [9] = "Command refused (lock code mismatch)",
    [10] = "Command applied",
    [11] = "Anti-theft command",
  },
}

-- The discovery response's texts: offset in the frame, width.
local discovery_texts = {
  { name = "ssid2", label = "2.4 GHz network name", offset = 22, width = 34 },
  { name = "ssid5", label = "5 GHz network name", offset = 56, width = 34 },
  { name = "key2", label = "2.4 GHz key", offset = 90, width = 66 },
  { name = "key5", label = "5 GHz key", offset = 156, width = 66 },
}

local f = brevant.fields
f.message = ProtoField.string("brevant.message", "Message")
f.category = ProtoField.uint16("brevant.category", "Category", base.DEC, categories)
f.sequence = ProtoField.uint16("brevant.sequence", "Sequence", base.DEC)
f.opcode = ProtoField.uint16("brevant.opcode", "Opcode", base.DEC, opcodes)
f.transfer_count = ProtoField.uint16("brevant.transfer_count", "Transfer count", base.DEC)
f.discovery = ProtoField.bytes("brevant.discovery", "Discovery payload")
for _, t in ipairs(discovery_texts) do
  f[t.name] = ProtoField.string("brevant." .. t.name, t.label)
end
f.chunk_flag = ProtoField.uint16("brevant.chunk_flag", "Chunk flag", base.DEC)
f.reserved = ProtoField.bytes("brevant.reserved", "Reserved")
f.data = ProtoField.bytes("brevant.data", "Data")
f.text = ProtoField.string("brevant.text", "Text")
f.lock_code = ProtoField.string("brevant.lock_code", "Lock code")
f.data_length = ProtoField.uint16("brevant.data_length", "Data length", base.DEC)

local e = brevant.experts
e.wrong_length = ProtoExpert.new("brevant.wrong_length", "Frame of the wrong length",
  expert.group.MALFORMED, expert.severity.ERROR)
e.data_length = ProtoExpert.new("brevant.data_length_past_field",
  "Data length past the data field", expert.group.MALFORMED, expert.severity.ERROR)
e.truncated = ProtoExpert.new("brevant.truncated", "Field missing from the frame",
  expert.group.MALFORMED, expert.severity.ERROR)
e.unknown = ProtoExpert.new("brevant.unknown_message", "No message of the catalogue",
  expert.group.PROTOCOL, expert.severity.WARN)

brevant.prefs.show_lock_code = Pref.bool("Show the lock code", false,
  "Show the anti-theft command's lock code instead of asterisks")

-- Text as the devices write it: no control character but tab and line ends.
local function is_text(bytes)
  return #bytes > 0 and not bytes:find("[%z\1-\8\11\12\14-\31\127]")
end

local function masked(text)
  if brevant.prefs.show_lock_code then
    return text
  end
  return (text:gsub('("Lockcode":")([^"]*)', function(key, code)
    return key .. string.rep("*", #code)
  end))
end

local function lock_code(text)
  local code = text:match('"Lockcode":"([^"]*)')
  if code == nil or brevant.prefs.show_lock_code then
    return code
  end
  return string.rep("*", #code)
end

function brevant.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "BREVANT"
  -- Offsets below count from the start of the frame, as the protocol does.
  local have = tvb:len() + HEADER -- bytes of the frame in the capture
  local wire = tvb:reported_length_remaining() + HEADER
  local subtree = tree:add(brevant, tvb(), "Brevant link protocol")

  local function range(offset, width)
    return tvb(offset - HEADER, width)
  end
  local function u16(name)
    local offset = OFFSET[name]
    if have < offset + 2 then
      return nil
    end
    return range(offset, 2):uint()
  end

  local category = u16("category")
  local opcode = u16("opcode")
  local name = category ~= nil and opcode ~= nil and messages[category] and
      messages[category][opcode] or nil
  local message = subtree:add(f.message, tvb(0, 0), name or "Unknown message")
  message:set_generated()
  if wire ~= FRAME_SIZE then
    subtree:add_proto_expert_info(e.wrong_length,
      string.format("Frame of %d bytes; every message has %d", wire, FRAME_SIZE))
  end
  if category == nil or opcode == nil then
    subtree:add_proto_expert_info(e.truncated, "The frame ends before its opcode")
    pinfo.cols.info = "Malformed: " .. wire .. " bytes"
    return
  end
  if name == nil then
    subtree:add_proto_expert_info(e.unknown,
      string.format("Opcode %d is no message of category %d", opcode, category))
  end

  for _, field in ipairs({ "category", "sequence", "opcode", "transfer_count" }) do
    if have >= OFFSET[field] + 2 then
      subtree:add(f[field], range(OFFSET[field], 2))
    end
  end

  local info = name or string.format("Unknown message (category %d, opcode %d)", category, opcode)
  local texts = {}
  if have >= OFFSET.chunk_flag then
    local payload = subtree:add(f.discovery, range(OFFSET.discovery, 200))
    if category == 0 and opcode == 4 then
      -- Each text ends at its first NUL, never past its width.
      for _, t in ipairs(discovery_texts) do
        local raw = range(t.offset, t.width):raw()
        local nul = raw:find("\0", 1, true)
        local text = nul and raw:sub(1, nul - 1) or raw
        payload:add(f[t.name], range(t.offset, t.width), text)
        texts[t.name] = text
      end
      info = info .. string.format(": \"%s\", \"%s\"", texts.ssid2, texts.ssid5)
    end
  end
  if have >= OFFSET.chunk_flag + 2 then
    local item = subtree:add(f.chunk_flag, range(OFFSET.chunk_flag, 2))
    -- It means something in what the tool sends only.
    local meaning = chunk_flags[u16("chunk_flag")]
    if (opcode == 2 or opcode == 3 or opcode == 11) and meaning ~= nil then
      item:append_text(" (" .. meaning .. ")")
    end
  end
  if have >= OFFSET.data then
    subtree:add(f.reserved, range(OFFSET.reserved, OFFSET.data - OFFSET.reserved))
  end

  local length = u16("data_length")
  if length == nil then
    subtree:add_proto_expert_info(e.truncated, "The frame ends before its data length")
  else
    local item = subtree:add(f.data_length, range(OFFSET.data_length, 2))
    if length > DATA_FIELD then
      item:add_proto_expert_info(e.data_length,
        string.format("Data length %d is past the %d-byte data field", length, DATA_FIELD))
    end
    local shown = math.min(length, DATA_FIELD)
    if shown > 0 then
      local data = subtree:add(f.data, range(OFFSET.data, shown))
      local bytes = range(OFFSET.data, shown):raw()
      if is_text(bytes) then
        local text = masked(bytes)
        data:add(f.text, range(OFFSET.data, shown), text)
        local code = category == 3 and opcode == 11 and lock_code(bytes) or nil
        if code ~= nil then
          data:add(f.lock_code, range(OFFSET.data, shown), code)
        end
        if category == 3 then
          info = info .. ": " .. text
        end
      end
    end
  end

  local sequence = u16("sequence")
  if opcode == 2 or opcode == 3 then
    local flag = u16("chunk_flag")
    info = string.format("%s %d (%s, %d bytes)", info, sequence,
      chunk_flags[flag] or ("flag " .. flag), length or 0)
  elseif opcode == 4 and category ~= 0 then
    info = string.format("%s of %d (%s)", info, sequence, categories[category])
  end
  if wire ~= FRAME_SIZE or (length ~= nil and length > DATA_FIELD) then
    info = "Malformed: " .. info
  end
  pinfo.cols.info = info
end

DissectorTable.get("ethertype"):add(0x6262, brevant)

-- Wireshark dissector for the QUARVENTA power units' protocol: UDP port 1202 on both sides, a
-- plain-text discovery request and 13-byte-header binary frames with the magic "ZZ" (0x5A5A).
-- Install: copy this file to ~/.local/lib/wireshark/plugins/ (see the README), or load it for
-- one run with: tshark -X lua_script:tools/wireshark/quarventa.lua ... Both at once do no harm:
-- it registers once, whichever copy comes first.
--
-- Request or reply: both sides send from and to port 1202, so ports do not tell. A frame is
-- taken as a reply (a frame from a unit) by its letter and lengths alone:
--   '0' UnitInfoReport                       always a reply
--   'E' SwitchChannel, 'F' WriteUnitInfo,
--   'K' WriteChannelNames                    always a request (units do not answer them)
--   'A' Connect                              a reply when argument is not 0 (1 = accepted);
--                                            a refusal carrying 0 reads as a request
--   'H' GetStatus, 'L' GetChannelNames       a reply when it carries a payload (76, 128)
--   'I' WriteDelays, 'J' WritePowerUpOutputs a request when it carries its payload (48, 8)
-- A frame of any other letter is named by its letter alone.

local PORT = 1202
local HEADER_SIZE = 13
local MAGIC = 0x5A5A
local DISCOVERY = "GetKorvaneDevInfo"
local CHANNELS = 8

-- Found twice (in the plugin folder and by -X lua_script:, or in two plugin folders), the copy
-- loaded first dissects and a later one ends here, since Wireshark refuses a second protocol of
-- the same name; any other failure is still an error.
local created, quarventa = pcall(Proto, "quarventa", "QUARVENTA power unit protocol")
if not created then
    if tostring(quarventa):find("there cannot be two protocols", 1, true) then return end
    error(quarventa)
end

-- Every payload length that a request or a reply of the letter carries.
local catalogue = {
    [0x30] = { name = "UnitInfoReport", lengths = { [100] = true } },
    [0x41] = { name = "Connect", lengths = { [0] = true } },
    [0x45] = { name = "SwitchChannel", lengths = { [0] = true } },
    [0x46] = { name = "WriteUnitInfo", lengths = { [100] = true } },
    [0x48] = { name = "GetStatus", lengths = { [0] = true, [76] = true } },
    [0x49] = { name = "WriteDelays", lengths = { [0] = true, [48] = true } },
    [0x4A] = { name = "WritePowerUpOutputs", lengths = { [0] = true, [8] = true } },
    [0x4B] = { name = "WriteChannelNames", lengths = { [128] = true } },
    [0x4C] = { name = "GetChannelNames", lengths = { [0] = true, [128] = true } },
}

local command_names = {}
for letter, entry in pairs(catalogue) do
    command_names[letter] = string.format("%s ('%s')", entry.name, string.char(letter))
end

local pf = {
    frame = ProtoField.string("quarventa.frame", "Frame"),
    reply = ProtoField.bool("quarventa.reply", "From a unit"),
    discovery = ProtoField.string("quarventa.discovery", "Discovery request"),
    magic = ProtoField.uint16("quarventa.magic", "Magic", base.HEX),
    command = ProtoField.uint8("quarventa.command", "Command", base.HEX, command_names),
    argument = ProtoField.uint16("quarventa.argument", "Argument", base.DEC),
    value = ProtoField.uint32("quarventa.value", "Value", base.DEC),
    header_length = ProtoField.uint16("quarventa.headerLength", "Header length", base.DEC),
    payload_length = ProtoField.uint16("quarventa.payloadLength", "Payload length", base.DEC),
    payload = ProtoField.bytes("quarventa.payload", "Payload"),
    trailing = ProtoField.bytes("quarventa.trailing", "After the payload"),
    junk = ProtoField.bytes("quarventa.junk", "Not a frame"),

    unit_name = ProtoField.string("quarventa.unit.name", "Name"),
    unit_version = ProtoField.string("quarventa.unit.version", "Version"),
    unit_ip = ProtoField.ipv4("quarventa.unit.ipAddress", "IP address"),
    unit_mask = ProtoField.ipv4("quarventa.unit.subnetMask", "Subnet mask"),
    unit_gateway = ProtoField.ipv4("quarventa.unit.gateway", "Gateway"),
    unit_mac = ProtoField.ether("quarventa.unit.mac", "MAC address"),
    unit_age = ProtoField.uint32("quarventa.unit.ageTicks", "Age (timer ticks)", base.DEC),
    unit_connected = ProtoField.uint8("quarventa.unit.connectedMark", "Connected mark", base.DEC),
    unit_id_code = ProtoField.uint8("quarventa.unit.idCode", "ID code", base.DEC),
    unit_identity = ProtoField.bytes("quarventa.unit.identity", "Identity"),

    cascade_id = ProtoField.uint8("quarventa.status.cascadeId", "Cascade ID", base.DEC),
    channel_bits = ProtoField.uint8("quarventa.status.channelBits", "Channel bits", base.HEX),
    status_reserved = ProtoField.bytes("quarventa.status.reserved", "Reserved"),
    unit_id = ProtoField.uint8("quarventa.status.unitId", "Unit ID", base.DEC),

    delay_reserved = ProtoField.uint16("quarventa.delay.reserved", "Reserved", base.DEC),
    delay_seconds = ProtoField.int32("quarventa.delay.seconds", "Delay (seconds)", base.DEC),
    power_up = ProtoField.uint8("quarventa.powerUpOn", "On at power-up", base.DEC),

    channel_name = ProtoField.string("quarventa.channelName", "Channel name"),
    no_names = ProtoField.bool("quarventa.noNames", "The unit holds no names"),
}
-- Channel 1 is bit 7, channel 8 bit 0.
pf.channel = {}
for channel = 1, CHANNELS do
    pf.channel[channel] = ProtoField.bool("quarventa.status.channel" .. channel,
        "Channel " .. channel, 8, { "on", "off" }, 2 ^ (CHANNELS - channel))
end

local ef = {
    truncated = ProtoExpert.new("quarventa.truncated", "Frame cut short",
        expert.group.MALFORMED, expert.severity.ERROR),
    wrong_length = ProtoExpert.new("quarventa.wrongLength",
        "Payload length not one that this command carries",
        expert.group.PROTOCOL, expert.severity.WARN),
    trailing = ProtoExpert.new("quarventa.trailingBytes", "Bytes after the payload",
        expert.group.PROTOCOL, expert.severity.WARN),
    unknown_command = ProtoExpert.new("quarventa.unknownCommand",
        "Command letter not in the catalogue", expert.group.PROTOCOL, expert.severity.WARN),
    not_a_frame = ProtoExpert.new("quarventa.notAFrame",
        "Neither a frame (magic 0x5A5A) nor the discovery request",
        expert.group.MALFORMED, expert.severity.WARN),
}

local field_list = {}
for _, field in pairs(pf) do
    if type(field) == "table" then
        for _, f in ipairs(field) do field_list[#field_list + 1] = f end
    else
        field_list[#field_list + 1] = field
    end
end
quarventa.fields = field_list
quarventa.experts = { ef.truncated, ef.wrong_length, ef.trailing, ef.unknown_command,
    ef.not_a_frame }

local function is_reply(letter, argument, payload_length)
    if letter == 0x30 then return true end
    if letter == 0x41 then return argument ~= 0 end
    if letter == 0x48 or letter == 0x4C then return payload_length ~= 0 end
    if letter == 0x49 then return payload_length ~= 48 end
    if letter == 0x4A then return payload_length ~= 8 end
    return false
end

-- The bytes as UTF-8, each ill-formed run (the longest start of a sequence that cannot go on)
-- as one U+FFFD, as Wireshark reads a string field.
local REPLACEMENT = "\239\191\189"
local function utf8_text(bytes)
    local out, i, n = {}, 1, #bytes
    while i <= n do
        local b = bytes:byte(i)
        local length, low, high = 1, 0x80, 0xBF
        if b >= 0xC2 and b <= 0xDF then
            length = 2
        elseif b >= 0xE0 and b <= 0xEF then
            length = 3
            if b == 0xE0 then low = 0xA0 elseif b == 0xED then high = 0x9F end
        elseif b >= 0xF0 and b <= 0xF4 then
            length = 4
            if b == 0xF0 then low = 0x90 elseif b == 0xF4 then high = 0x8F end
        elseif b >= 0x80 then
            length = 0
        end
        local taken = 1
        while taken < length and i + taken <= n do
            local c = bytes:byte(i + taken)
            if c < low or c > high then break end
            low, high = 0x80, 0xBF
            taken = taken + 1
        end
        out[#out + 1] = taken == length and bytes:sub(i, i + taken - 1) or REPLACEMENT
        i = i + taken
    end
    return table.concat(out)
end

-- Text fields are bytes ended by a zero, read as UTF-8, whatever follows the zero ignored. A
-- text that fills its field has no zero and ends with the field: never read on past it
-- (stringz would, into the next field). TvbRange:string cannot serve either: Wireshark 4.0
-- cuts what it returns to the field's byte count, a replaced byte taking three.
local function field_text(range)
    local bytes = range:raw()
    local zero = bytes:find("\0", 1, true)
    return utf8_text(zero and bytes:sub(1, zero - 1) or bytes)
end

-- The item and the text it shows.
local function add_text(tree, field, range, label)
    local item = tree:add_packet_field(field, range, ENC_UTF_8 + ENC_NA)
    if label then item:prepend_text(label) end
    return item, field_text(range)
end

-- addresses_le: a WriteUnitInfo carries the controller's slot, its addresses little-endian; a
-- unit's own report carries them in network order.
local function dissect_unit_info(payload, tree, addresses_le)
    local t = tree:add(quarventa, payload, "Unit record")
    local _, name = add_text(t, pf.unit_name, payload(0, 32))
    add_text(t, pf.unit_version, payload(32, 32))
    local add_address = addresses_le and t.add_le or t.add
    add_address(t, pf.unit_ip, payload(64, 4))
    add_address(t, pf.unit_mask, payload(68, 4))
    add_address(t, pf.unit_gateway, payload(72, 4))
    t:add(pf.unit_mac, payload(76, 6))
    t:add_le(pf.unit_age, payload(82, 4))
    t:add(pf.unit_connected, payload(86, 1))
    t:add(pf.unit_id_code, payload(87, 1))
    t:add(pf.unit_identity, payload(88, 12))
    local summary = string.format("%s, %s", name,
        tostring(addresses_le and payload(64, 4):le_ipv4() or payload(64, 4):ipv4()))
    t:append_text(": " .. summary)
    return summary
end

local function dissect_delays(payload, tree)
    local t = tree:add(quarventa, payload, "Delays")
    for output = 1, CHANNELS do
        local entry = payload((output - 1) * 6, 6)
        local seconds = entry(2, 4):le_int()
        local e = t:add(quarventa, entry, string.format("Output %d: %d s", output, seconds))
        e:add_le(pf.delay_reserved, entry(0, 2))
        e:add_le(pf.delay_seconds, entry(2, 4))
    end
end

local function dissect_power_up(payload, tree)
    local t = tree:add(quarventa, payload, "Power-up outputs")
    for output = 1, CHANNELS do
        local flag = payload(output - 1, 1)
        local item = t:add(pf.power_up, flag)
        item:prepend_text("Output " .. output .. ": ")
        item:append_text(flag:uint() == 1 and " (on)" or " (not on)")
    end
end

local function dissect_status(payload, tree)
    local t = tree:add(quarventa, payload(0, 20), "Unit status")
    local cascade = t:add(quarventa, payload(0, 16), "Cascade IDs")
    for i = 0, 15 do
        cascade:add(pf.cascade_id, payload(i, 1)):set_text(
            string.format("Cascade ID %d: %d", i + 1, payload(i, 1):uint()))
    end
    local bits = t:add(pf.channel_bits, payload(16, 1))
    for channel = 1, CHANNELS do bits:add(pf.channel[channel], payload(16, 1)) end
    t:add(pf.status_reserved, payload(17, 2))
    t:add(pf.unit_id, payload(19, 1))
    dissect_delays(payload(20, 48), tree)
    dissect_power_up(payload(68, 8), tree)
end

local function dissect_names(payload, tree)
    local t = tree:add(quarventa, payload, "Channel names")
    if payload(0, 1):uint() == 0xFF then
        t:add(pf.no_names, payload(0, 1), true)
        return
    end
    for channel = 1, CHANNELS do
        add_text(t, pf.channel_name, payload((channel - 1) * 16, 16), "Channel " .. channel .. ": ")
    end
end

-- The records of a complete payload whose length is the one its letter carries; a summary for
-- the info column when there is one.
local function dissect_payload(letter, payload, tree)
    local length = payload:len()
    if (letter == 0x30 or letter == 0x46) and length == 100 then
        return dissect_unit_info(payload, tree, letter == 0x46)
    elseif letter == 0x48 and length == 76 then
        dissect_status(payload, tree)
    elseif letter == 0x49 and length == 48 then
        dissect_delays(payload, tree)
    elseif letter == 0x4A and length == 8 then
        dissect_power_up(payload, tree)
    elseif (letter == 0x4B or letter == 0x4C) and length == 128 then
        dissect_names(payload, tree)
    elseif length > 0 then
        tree:add(pf.payload, payload)
    end
end

local function describe(letter, argument, value, reply)
    local entry = catalogue[letter]
    local name = entry and entry.name or string.format("Unknown command 0x%02x", letter)
    local text = name .. (reply and " reply" or " request")
    if letter == 0x45 then
        text = text .. string.format(", channel %d %s", argument, value == 1 and "on" or "off")
    elseif reply and (letter == 0x41 or letter == 0x49 or letter == 0x4A) then
        text = text .. (argument == 1 and ", accepted" or ", not accepted")
    end
    return text
end

local function dissect_frame(tvb, pinfo, tree)
    local length = tvb:len()
    local t = tree:add(quarventa, tvb(), "QUARVENTA frame")
    local letter, argument, value, payload_length, reply, text
    if length >= HEADER_SIZE then
        letter = tvb(2, 1):uint()
        argument = tvb(3, 2):le_uint()
        value = tvb(5, 4):le_uint()
        payload_length = tvb(11, 2):le_uint()
        reply = is_reply(letter, argument, payload_length)
        text = describe(letter, argument, value, reply)
        t:add(pf.frame, tvb(0, HEADER_SIZE), text)
        t:add(pf.reply, tvb(0, HEADER_SIZE), reply)
        t:append_text(": " .. text)
    end
    t:add_le(pf.magic, tvb(0, 2))
    local function header_field(field, offset, width)
        if length >= offset + width then
            t:add_le(field, tvb(offset, width))
            return true
        end
        return false
    end
    header_field(pf.command, 2, 1)
    header_field(pf.argument, 3, 2)
    header_field(pf.value, 5, 4)
    header_field(pf.header_length, 9, 2)
    header_field(pf.payload_length, 11, 2)
    if length < HEADER_SIZE then
        local letter = length >= 3 and tvb(2, 1):uint() or nil
        local name = letter and catalogue[letter] and catalogue[letter].name or "Frame"
        local text = string.format("%s, cut short: %d of the %d header bytes", name, length,
            HEADER_SIZE)
        t:add(pf.frame, tvb(), text)
        t:add_proto_expert_info(ef.truncated, text)
        pinfo.cols.info = text
        return
    end


    local entry = catalogue[letter]
    if not entry then
        t:add_proto_expert_info(ef.unknown_command)
    elseif not entry.lengths[payload_length] then
        t:add_proto_expert_info(ef.wrong_length,
            string.format("Payload length %d is not one that %s carries", payload_length,
                entry.name))
    end
    local following = length - HEADER_SIZE
    if following < payload_length then
        local cut = string.format("Cut short: payload length %d, %d bytes follow the header",
            payload_length, following)
        t:add_proto_expert_info(ef.truncated, cut)
        if following > 0 then t:add(pf.payload, tvb(HEADER_SIZE)) end
        text = text .. " [cut short]"
    else
        if payload_length > 0 then
            local summary = dissect_payload(letter, tvb(HEADER_SIZE, payload_length), t)
            if summary then text = text .. ": " .. summary end
        end
        if following > payload_length then
            t:add(pf.trailing, tvb(HEADER_SIZE + payload_length))
            t:add_proto_expert_info(ef.trailing,
                string.format("%d bytes after the payload", following - payload_length))
        end
    end
    pinfo.cols.info = text
end

local function looks_like_ours(tvb)
    local length = tvb:len()
    if length >= 2 and tvb(0, 2):uint() == MAGIC then return true end
    return length == #DISCOVERY and tvb():raw() == DISCOVERY
end

function quarventa.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "QUARVENTA"
    local length = tvb:len()
    if length == #DISCOVERY and tvb():raw() == DISCOVERY then
        local t = tree:add(quarventa, tvb(), "QUARVENTA discovery request")
        t:add(pf.frame, tvb(), "Discovery request")
        t:add(pf.reply, tvb(), false)
        t:add(pf.discovery, tvb())
        pinfo.cols.info = "Discovery request \"" .. DISCOVERY .. "\""
    elseif length >= 2 and tvb(0, 2):uint() == MAGIC then
        dissect_frame(tvb, pinfo, tree)
    else
        local t = tree:add(quarventa, tvb(), "QUARVENTA: not a frame")
        if length > 0 then t:add(pf.junk, tvb()) end
        t:add(pf.frame, tvb(0, 0), "Not a frame")
        t:add_proto_expert_info(ef.not_a_frame)
        pinfo.cols.info = string.format("Not a frame (%d bytes)", length)
    end
    return length
end

DissectorTable.get("udp.port"):add(PORT, quarventa)

-- Frames on other ports (a unit's text port, a test sender), told by the magic.
quarventa:register_heuristic("udp", function(tvb, pinfo, tree)
    if not looks_like_ours(tvb) then return false end
    quarventa.dissector(tvb, pinfo, tree)
    return true
end)

/*
 * Turns one JSON log line into a typed record, and can also pick a single number out of a line
 * without parsing it. A missing field takes an empty value, while a field of the wrong type
 * rejects the whole line.
 */
#include "LogRecord.h"

#include <charconv>

#include "protocol/HexDigits.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::testing {

namespace {

using wirelog::Json;

// When FromDotted gives no address, the default Ipv4Address's value stands in, so a bad address
// does not reject the record.
uint32_t Address(const std::string& text) {
    return protocol::Ipv4Address::FromDotted(text).value_or(protocol::Ipv4Address()).Value();
}

// An undecodable pair becomes 0, which keeps later bytes in position, and an odd last digit is
// ignored: "0aff1" gives 0x0a, 0xff.
std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(protocol::HexByteValue(hex[i], hex[i + 1]).value_or(0));
    }
    return bytes;
}

// An absent key gives T{}; a present one of an unfit type throws, which Parse catches.
template <typename T>
T Get(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() ? T{} : it->get<T>();
}

}  // namespace

std::optional<LogRecord> LogRecord::Parse(std::string_view text) {
    // A line still being written is not JSON yet.
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("direction") || !json["direction"].is_string()) {
        return std::nullopt;
    }
    try {
        LogRecord r;
        r.time = Get<double>(json, "time");
        r.direction = Get<std::string>(json, "direction");
        r.local = Address(Get<std::string>(json, "local"));
        r.localPort = Get<uint16_t>(json, "localPort");
        r.peer = Address(Get<std::string>(json, "peer"));
        r.peerPort = Get<uint16_t>(json, "peerPort");
        r.bytes = Bytes(Get<std::string>(json, "bytes"));
        r.error = Get<std::string>(json, "error");
        r.seq = Get<uint64_t>(json, "seq");
        r.line = Get<std::string>(json, "line");
        r.ok = Get<bool>(json, "ok");
        r.message = Get<std::string>(json, "message");
        r.units = Get<std::vector<std::string>>(json, "units");
        // Moved last, because the fields above are read from it.
        r.json = std::move(json);
        return r;
    } catch (const Json::exception&) {
        return std::nullopt;  // a field of the wrong type
    }
}

uint64_t LogRecord::NumberField(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    uint64_t value = 0;
    if (at != std::string::npos) {
        // Skips the key, its two quotes and the colon: 4 + 3 = 7 characters for "sent". The digits
        // must follow the colon directly; otherwise from_chars fails and value stays 0, as it does
        // on overflow.
        const char* start = line.data() + at + key.size() + 3;
        std::from_chars(start, line.data() + line.size(), value);
    }
    return value;
}

}  // namespace quarventa::testing

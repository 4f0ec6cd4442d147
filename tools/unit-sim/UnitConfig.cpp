#include "UnitConfig.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "HexBytes.h"
#include "MessageText.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::unitsim {

const char* const kConfigHelp =
    R"(Config file (--config FILE): one [unit] section per unit, then key = value lines.
'#' starts a comment line. Keys not given keep the unit's defaults. Addresses are dotted
quads without leading zeros (10.1.2.10, not 010.001.002.010).
  [unit]
  address  = 10.1.2.10        address it listens on and answers from; must be local.
                              Without it the unit takes the next local address.
  name     = Stage Rack A     up to 32 bytes       version = V2.13   up to 32 bytes
  mask     = 255.255.255.0    gateway = 10.1.2.1   reported, not applied to the host
  mac      = 02-51-56-01-02-0a                      idcode  = 1       0..255
  identity = 515653010a01020a01202405              12 bytes in hex
  unitid   = 1                cascade = 1 2 3      up to 16 IDs, 0..255
  channels = 10100000         channel 1 first, 1 = on
  delays   = 0 1 2 3 4 5 6 7  seconds, output 1 first
  powerup  = 1 0 0 0 0 0 0 0  bytes, output 1 first
  names    = Amp L | Amp R | Sub    up to 8, '|' between, each up to 16 bytes;
  names    = none             the unit holds no names (first byte 0xFF)
  silenced = yes|no           refuse-connect = yes|no
  lag = MS                    a switch, delays, power-up outputs or names show in the unit's
                              replies only MS (0..10000) milliseconds after they arrive
)";

namespace {

struct Entry {
    std::string key;
    std::string value;
    int line = 0;
};

struct Section {
    int line = 0;
    std::vector<Entry> entries;
};

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, at - start)));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::string_view word : Split(text, ' ')) {
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

constexpr int kLongestLag = 10000;

template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Fills count numbers from a space-separated list; exactly count are required unless
// allowFewer.
template <typename T, typename Out>
bool ParseNumbers(std::string_view text, size_t count, bool allowFewer, T low, T high, Out out) {
    const auto words = Words(text);
    if (words.size() > count || words.empty() || (!allowFewer && words.size() != count)) {
        return false;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        const auto value = ParseNumber<T>(words[i], low, high);
        if (!value) return false;
        out(i, *value);
    }
    return true;
}

std::optional<bool> ParseYesNo(std::string_view text) {
    if (text == "yes" || text == "on" || text == "1" || text == "true") return true;
    if (text == "no" || text == "off" || text == "0" || text == "false") return false;
    return std::nullopt;
}

template <size_t N>
bool ParseBytes(std::string_view text, std::array<uint8_t, N>& out) {
    const auto bytes = ParseHex(text);
    if (!bytes || bytes->size() != N) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

bool ParseNames(std::string_view text, protocol::ChannelNames& names) {
    if (text == "none") {
        names = NoChannelNames();
        return true;
    }
    const auto parts = Split(text, '|');
    if (parts.size() > static_cast<size_t>(protocol::kChannelCount)) return false;
    protocol::ChannelNames parsed;
    for (size_t ch = 0; ch < parts.size(); ++ch) {
        if (!SetFieldText(parsed.Slot(ch), protocol::ChannelNames::kSlotSize, parts[ch])) {
            return false;
        }
    }
    names = parsed;
    return true;
}

using Apply = std::function<bool(SimUnit&, std::string_view)>;

const std::map<std::string, std::pair<Apply, const char*>, std::less<>>& Keys() {
    static const std::map<std::string, std::pair<Apply, const char*>, std::less<>> keys = {
        {"address", {[](SimUnit&, std::string_view) { return true; }, "a dotted address"}},
        {"name",
         {[](SimUnit& u, std::string_view v) {
              return SetFieldText(u.info.name.data(), u.info.name.size(), v);
          },
          "text of at most 32 bytes"}},
        {"version",
         {[](SimUnit& u, std::string_view v) {
              return SetFieldText(u.info.version.data(), u.info.version.size(), v);
          },
          "text of at most 32 bytes"}},
        {"mask",
         {[](SimUnit& u, std::string_view v) {
              const auto a = protocol::Ipv4Address::FromDotted(v);
              return a && (u.info.subnetMask = a->Value(), true);
          },
          "a dotted address"}},
        {"gateway",
         {[](SimUnit& u, std::string_view v) {
              const auto a = protocol::Ipv4Address::FromDotted(v);
              return a && (u.info.gateway = a->Value(), true);
          },
          "a dotted address"}},
        {"mac",
         {[](SimUnit& u, std::string_view v) { return ParseBytes(v, u.info.mac); },
          "6 bytes in hex"}},
        {"identity",
         {[](SimUnit& u, std::string_view v) { return ParseBytes(v, u.info.identity); },
          "12 bytes in hex"}},
        {"idcode",
         {[](SimUnit& u, std::string_view v) {
              const auto n = ParseNumber<int>(v, 0, 255);
              return n && (u.info.idCode = static_cast<uint8_t>(*n), true);
          },
          "a number 0 to 255"}},
        {"unitid",
         {[](SimUnit& u, std::string_view v) {
              const auto n = ParseNumber<int>(v, 0, 255);
              return n && (u.status.unitId = static_cast<uint8_t>(*n), true);
          },
          "a number 0 to 255"}},
        {"cascade",
         {[](SimUnit& u, std::string_view v) {
              std::array<uint8_t, 16> ids{};
              const bool ok = ParseNumbers<int>(v, ids.size(), true, 0, 255, [&](size_t i, int n) {
                  ids[i] = static_cast<uint8_t>(n);
              });
              return ok && (u.status.cascadeIds = ids, true);
          },
          "1 to 16 numbers 0 to 255"}},
        {"channels",
         {[](SimUnit& u, std::string_view v) {
              const auto bits = ParseChannelBits(v);
              return bits && (u.status.channelBits = *bits, true);
          },
          "eight of 0 and 1, channel 1 first"}},
        {"delays",
         {[](SimUnit& u, std::string_view v) {
              auto settings = u.settings;
              const bool ok = ParseNumbers<int32_t>(
                  v, 8, false, INT32_MIN, INT32_MAX,
                  [&](size_t i, int32_t n) { settings.delays[i].seconds = n; });
              return ok && (u.settings = settings, true);
          },
          "eight whole numbers of seconds"}},
        {"powerup",
         {[](SimUnit& u, std::string_view v) {
              auto settings = u.settings;
              const bool ok = ParseNumbers<int>(v, 8, false, 0, 255, [&](size_t i, int n) {
                  settings.powerUpOn[i] = static_cast<uint8_t>(n);
              });
              return ok && (u.settings = settings, true);
          },
          "eight numbers 0 to 255"}},
        {"names",
         {[](SimUnit& u, std::string_view v) { return ParseNames(v, u.names); },
          "'none' or up to 8 names of at most 16 bytes separated by '|'"}},
        {"silenced",
         {[](SimUnit& u, std::string_view v) {
              const auto b = ParseYesNo(v);
              return b && (u.silenced = *b, true);
          },
          "yes or no"}},
        {"refuse-connect",
         {[](SimUnit& u, std::string_view v) {
              const auto b = ParseYesNo(v);
              return b && (u.refusesConnects = *b, true);
          },
          "yes or no"}},
        {"lag",
         {[](SimUnit& u, std::string_view v) {
              const auto ms = ParseNumber<int>(v, 0, kLongestLag);
              return ms && (u.lag = std::chrono::milliseconds(*ms), true);
          },
          "milliseconds, 0 to 10000"}},
    };
    return keys;
}

std::string LineError(int line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

// Splits the text into sections; the first error found, if any, goes to error.
std::vector<Section> ReadSections(std::string_view text, std::string& error) {
    std::vector<Section> sections;
    int lineNumber = 0;
    for (std::string_view rawLine : Split(text, '\n')) {
        ++lineNumber;
        const std::string_view line = Trim(rawLine);
        if (line.empty() || line.front() == '#') continue;
        if (line == "[unit]") {
            sections.push_back({lineNumber, {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = LineError(lineNumber,
                              "expected [unit] or key = value, got '" + CutForMessage(line) + "'");
            return {};
        }
        const std::string key(Trim(line.substr(0, equals)));
        if (!Keys().contains(key)) {
            error = LineError(lineNumber, "unknown key '" + CutForMessage(key) + "'");
            return {};
        }
        if (sections.empty()) {
            // Appended, not "'" + key: GCC 12 at -O3 reports a false overlap (-Wrestrict) there.
            std::string message = "'";
            message += CutForMessage(key);
            message += "' before the first [unit]";
            error = LineError(lineNumber, message);
            return {};
        }
        sections.back().entries.push_back(
            {key, std::string(Trim(line.substr(equals + 1))), lineNumber});
    }
    if (sections.empty()) {
        error = "describes no unit (no [unit] section)";
    }
    return sections;
}

const Entry* FindEntry(const Section& section, std::string_view key) {
    const Entry* found = nullptr;
    for (const Entry& entry : section.entries) {
        if (entry.key == key) found = &entry;
    }
    return found;
}

const LocalAddress* FindLocal(const std::vector<LocalAddress>& local, uint32_t address) {
    for (const LocalAddress& l : local) {
        if (l.address == address) return &l;
    }
    return nullptr;
}

// Each section's home address: its own, or the next local one nobody names.
bool AssignAddresses(const std::vector<Section>& sections, const std::vector<LocalAddress>& local,
                     std::vector<LocalAddress>& homes, std::string& error) {
    homes.assign(sections.size(), {});
    std::vector<bool> assigned(sections.size(), false);
    for (size_t i = 0; i < sections.size(); ++i) {
        const Entry* entry = FindEntry(sections[i], "address");
        if (!entry) continue;
        const auto dotted = protocol::Ipv4Address::FromDotted(entry->value);
        if (!dotted) {
            error = LineError(entry->line, "address: expected a dotted address, got '" +
                                               CutForMessage(entry->value) + "'");
            return false;
        }
        const uint32_t address = dotted->Value();
        const LocalAddress* l = FindLocal(local, address);
        if (!l) {
            error = LineError(entry->line,
                              CutForMessage(entry->value) + " is not an address of this host");
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (assigned[j] && homes[j].address == address) {
                error = LineError(entry->line,
                                  CutForMessage(entry->value) + " is taken by another unit");
                return false;
            }
        }
        homes[i] = *l;
        assigned[i] = true;
    }
    size_t next = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (assigned[i]) continue;
        auto taken = [&](const LocalAddress& l) {
            for (size_t j = 0; j < sections.size(); ++j) {
                if (assigned[j] && homes[j].address == l.address) return true;
            }
            return false;
        };
        while (next < local.size() && taken(local[next])) ++next;
        if (next == local.size()) {
            error = LineError(sections[i].line, "no local address left for this unit");
            return false;
        }
        homes[i] = local[next++];
        assigned[i] = true;
    }
    return true;
}

bool ApplyEntries(const Section& section, SimUnit& unit, std::string& error) {
    for (const Entry& entry : section.entries) {
        const auto& [apply, expected] = Keys().find(entry.key)->second;
        if (!apply(unit, entry.value)) {
            error = LineError(entry.line, entry.key + ": expected " + expected + ", got '" +
                                              CutForMessage(entry.value) + "'");
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<uint8_t> ParseChannelBits(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    uint8_t bits = 0;
    for (char c : text) {
        if (c != '0' && c != '1') return std::nullopt;
        bits = static_cast<uint8_t>(bits << 1 | (c == '1'));
    }
    return bits;
}

std::vector<SimUnit> DefaultUnits(const std::vector<LocalAddress>& local) {
    std::vector<SimUnit> units;
    for (size_t i = 0; i < local.size(); ++i) {
        units.push_back(DefaultUnit(static_cast<int>(i), local[i].address, local[i].netmask));
    }
    return units;
}

ConfigResult ParseConfig(std::string_view text, const std::vector<LocalAddress>& local) {
    ConfigResult result;
    const std::vector<Section> sections = ReadSections(text, result.error);
    if (!result.ok()) {
        return result;
    }
    // Values first, on a unit without an address, so that a mistyped key is named before any
    // trouble with addresses.
    for (const Section& section : sections) {
        SimUnit scratch;
        if (!ApplyEntries(section, scratch, result.error)) return result;
    }
    std::vector<LocalAddress> homes;
    if (!AssignAddresses(sections, local, homes, result.error)) {
        return result;
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        SimUnit unit = DefaultUnit(static_cast<int>(i), homes[i].address, homes[i].netmask);
        ApplyEntries(sections[i], unit, result.error);
        result.units.push_back(unit);
    }
    return result;
}

}  // namespace quarventa::unitsim

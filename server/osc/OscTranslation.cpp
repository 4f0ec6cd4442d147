#include "OscTranslation.h"

#include <cmath>
#include <string_view>

#include "OscPattern.h"
#include "engine/UnitSelector.h"
#include "protocol/OutputSettings.h"

namespace quarventa::server::osc {

namespace {

constexpr const char* kChannelArgument = "one argument: i 1 or 0, T or F, or f (non-zero is on)";

std::vector<std::string_view> Parts(std::string_view address) {
    std::vector<std::string_view> parts;
    size_t at = 1;
    for (;;) {
        const size_t end = address.find('/', at);
        parts.push_back(address.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string MacHex(const std::array<uint8_t, 6>& mac) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : mac) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A path segment for the API: everything but the unreserved characters %-escaped, so a name
// cannot reach another path.
std::string Escaped(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

ApiRequest Put(const std::string& path, Json body) {
    return {"PUT", path, "", "application/json", engine::Dump(body)};
}

ApiRequest Post(const std::string& path, Json body) {
    return {"POST", path, "", "application/json", engine::Dump(body)};
}

std::string UnitPath(const std::string& unit) {
    return "/api/v1/units/" + Escaped(unit);
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

bool IsPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
    }
    return true;
}

bool IsHex12(std::string_view text) {
    if (text.size() != 12) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool IsDigitsAndDots(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// What a channel's one argument says: on, off, or none when it is not one of the kinds taken.
std::optional<bool> OnOff(const OscArgument& argument) {
    if (!argument.IsNumber() && argument.type != 'T' && argument.type != 'F') return std::nullopt;
    if (std::isnan(argument.number)) return std::nullopt;
    return argument.number != 0;
}

// A channel number given as an argument: whole, or none.
std::optional<std::string> ChannelText(const OscArgument& argument) {
    if (!argument.IsNumber() || !(std::abs(argument.number) < 1e9) ||
        argument.number != std::floor(argument.number)) {
        return std::nullopt;
    }
    return std::to_string(static_cast<int64_t>(argument.number));
}

Json SecondsJson(double seconds) {
    // JSON has no NaN or infinity: the API is given text, which it says is not a number.
    if (!std::isfinite(seconds)) return std::to_string(seconds);
    return seconds;
}

struct Method {
    enum Kind { Switch, Sequence, Cycle, NamedSwitch, NamedSequence, NamedCycle, Subscribe };
    Kind kind;
    const char* shape;  // the address with its placeholders, for messages
};

class Translator {
  public:
    Translator(const OscMessage& message, std::span<const OscUnit> units, OscTranslation& out)
        : m_message(message), m_units(units), m_out(out) {}

    void Run() {
        const std::vector<std::string_view> parts = Parts(m_message.address);
        bool answered = false;
        if (parts.size() == 2 && OscPattern::Matches(parts[0], "quarventa")) {
            static constexpr std::pair<const char*, Method::Kind> kNamed[] = {
                {"channel", Method::NamedSwitch},
                {"sequence", Method::NamedSequence},
                {"cycle", Method::NamedCycle},
                {"subscribe", Method::Subscribe}};
            for (const auto& [word, kind] : kNamed) {
                if (!OscPattern::Matches(parts[1], word)) continue;
                answered = true;
                Named(kind, std::string("/quarventa/") + word);
            }
        }
        if ((parts.size() == 4 || parts.size() == 5) &&
            OscPattern::Matches(parts[0], "quarventa") && OscPattern::Matches(parts[1], "unit")) {
            if (parts.size() == 4 && OscPattern::Matches(parts[3], "sequence")) {
                answered = true;
                OfUnits(Method::Sequence, parts[2], "sequence", "");
            }
            if (parts.size() == 5) {
                for (const char* word : {"channel", "cycle"}) {
                    if (!OscPattern::Matches(parts[3], word)) continue;
                    answered = true;
                    OfUnits(word[1] == 'h' ? Method::Switch : Method::Cycle, parts[2], word,
                            parts[4]);
                }
            }
        }
        if (!answered) {
            Fail(m_message.address,
                 "nothing answers to this address: send /quarventa/unit/<unit>/channel/<n>, "
                 "/quarventa/unit/<unit>/sequence, /quarventa/unit/<unit>/cycle/<n>, "
                 "/quarventa/channel, /quarventa/sequence, /quarventa/cycle or "
                 "/quarventa/subscribe");
        }
    }

  private:
    void Fail(std::string address, std::string message) {
        m_out.failures.push_back({std::move(address), std::move(message)});
    }

    void WrongArguments(const std::string& address, const char* wanted) {
        Fail(address, address + " takes " + wanted + "; it was given ," + m_message.Types());
    }

    const std::vector<OscArgument>& Arguments() const { return m_message.arguments; }

    // The methods of one unit: the arguments are checked once, then every unit and channel
    // the parts select gets its request.
    void OfUnits(Method::Kind kind, std::string_view unitPart, const char* word,
                 std::string_view channelPart) {
        const std::string shown = "/quarventa/unit/" + std::string(unitPart) + "/" + word +
                                  (channelPart.empty() ? "" : "/" + std::string(channelPart));
        const auto& args = Arguments();
        Json body;
        if (kind == Method::Switch) {
            const auto on = args.size() == 1 ? OnOff(args[0]) : std::nullopt;
            if (!on) return WrongArguments(shown, kChannelArgument);
            body = {{"on", *on}};
        } else if (kind == Method::Sequence) {
            if (args.size() != 1 || !args[0].IsText()) {
                return WrongArguments(shown, "one argument: s \"on\" or \"off\"");
            }
            if (args[0].text != "on" && args[0].text != "off") {
                return Fail(shown,
                            "a sequence goes \"on\" or \"off\", not \"" + args[0].text + "\"");
            }
            body = {{"direction", args[0].text}};
        } else {
            if (args.size() != 1 || !args[0].IsNumber()) {
                return WrongArguments(shown, "one argument: f the seconds the channel stays off");
            }
            body = {{"off_seconds", SecondsJson(args[0].number)}};
        }
        const auto units = Units(unitPart);
        if (!units) return;
        const auto channels = Channels(channelPart, shown);
        if (!channels) return;
        for (const auto& [unitText, unitPath] : *units) {
            for (const std::string& channel : *channels) {
                const std::string address = "/quarventa/unit/" + unitText + "/" + word +
                                            (channel.empty() ? "" : "/" + channel);
                const std::string path = UnitPath(unitPath);
                if (kind == Method::Switch) {
                    m_out.calls.push_back(
                        {address, Put(path + "/channels/" + Escaped(channel), body)});
                } else if (kind == Method::Cycle) {
                    m_out.calls.push_back(
                        {address, Post(path + "/channels/" + Escaped(channel) + "/cycle", body)});
                } else {
                    m_out.calls.push_back({address, Post(path + "/sequence", body)});
                }
            }
        }
    }

    // The units the part names, each as the address shows it and as the API is given it; none
    // when a failure has been said.
    std::optional<std::vector<std::pair<std::string, std::string>>> Units(std::string_view part) {
        std::vector<std::pair<std::string, std::string>> chosen;
        const std::string text(part);
        if (!OscPattern::IsPattern(part)) {
            if (IsHex12(part)) {
                std::string separated;
                for (size_t i = 0; i < part.size(); i += 2) {
                    if (i) separated += '-';
                    separated += part.substr(i, 2);
                }
                chosen.emplace_back(text, separated);
            } else if (IsDigitsAndDots(part) || engine::ParseMac(part)) {
                chosen.emplace_back(text, text);
            } else {
                Fail("/quarventa/unit/" + text,
                     "'" + text +
                         "' is not a unit's address or its MAC as 12 hex digits; name a unit by "
                         "its name with /quarventa/channel ,sii, /quarventa/sequence ,ss or "
                         "/quarventa/cycle ,sif");
                return std::nullopt;
            }
            return chosen;
        }
        const std::string pattern = Lower(part);
        for (const OscUnit& unit : m_units) {
            const std::string dotted = unit.address.ToDotted();
            if (OscPattern::Matches(pattern, dotted) ||
                OscPattern::Matches(pattern, MacHex(unit.mac))) {
                chosen.emplace_back(dotted, dotted);
            }
        }
        if (chosen.empty()) {
            Fail("/quarventa/unit/" + text, "no unit heard matches '" + text + "'");
            return std::nullopt;
        }
        return chosen;
    }

    // The channels the part names, as text; one empty entry for a method without a channel.
    std::optional<std::vector<std::string>> Channels(std::string_view part,
                                                     const std::string& shown) {
        if (part.empty()) return std::vector<std::string>{""};
        if (!OscPattern::IsPattern(part)) return std::vector<std::string>{std::string(part)};
        std::vector<std::string> chosen;
        for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
            if (OscPattern::Matches(part, std::to_string(channel))) {
                chosen.push_back(std::to_string(channel));
            }
        }
        if (chosen.empty()) {
            Fail(shown, "no channel matches '" + std::string(part) + "': channels are 1 to 8");
            return std::nullopt;
        }
        return chosen;
    }

    void Named(Method::Kind kind, const std::string& address) {
        const auto& args = Arguments();
        if (kind == Method::Subscribe) {
            if (args.empty()) {
                m_out.subscribe = true;
                return;
            }
            if (args.size() != 1 || args[0].type != 'i' || args[0].number < 1 ||
                args[0].number > 65535) {
                return WrongArguments(address,
                                      "no argument, or i the port (1 to 65535) to send to");
            }
            m_out.subscribe = true;
            m_out.subscribePort = static_cast<uint16_t>(args[0].number);
            return;
        }
        const bool named = !args.empty() && args[0].IsText();
        if (named && HasControl(args[0].text)) {
            return Fail(address, "a unit's name holds no control characters");
        }
        if (kind == Method::NamedSequence) {
            if (!named || args.size() != 2 || !args[1].IsText()) {
                return WrongArguments(address, "s the unit, s \"on\" or \"off\"");
            }
            if (args[1].text != "on" && args[1].text != "off") {
                return Fail(address,
                            "a sequence goes \"on\" or \"off\", not \"" + args[1].text + "\"");
            }
            m_out.calls.push_back({address, Post(UnitPath(args[0].text) + "/sequence",
                                                 {{"direction", args[1].text}})});
            return;
        }
        const auto channel = args.size() == 3 ? ChannelText(args[1]) : std::nullopt;
        const std::string channelPath =
            named && channel ? UnitPath(args[0].text) + "/channels/" + *channel : "";
        if (kind == Method::NamedSwitch) {
            const auto on = args.size() == 3 ? OnOff(args[2]) : std::nullopt;
            if (!named || !channel || !on) {
                return WrongArguments(address,
                                      "s the unit, i the channel, i 1 or 0 (non-zero is on)");
            }
            m_out.calls.push_back({address, Put(channelPath, {{"on", *on}})});
            return;
        }
        if (!named || !channel || !args[2].IsNumber()) {
            return WrongArguments(address, "s the unit, i the channel, f the seconds it stays off");
        }
        m_out.calls.push_back({address, Post(channelPath + "/cycle",
                                             {{"off_seconds", SecondsJson(args[2].number)}})});
    }

    const OscMessage& m_message;
    std::span<const OscUnit> m_units;
    OscTranslation& m_out;
};

}  // namespace

OscTranslation TranslateOsc(const OscMessage& message, std::span<const OscUnit> units) {
    OscTranslation out;
    if (message.address.empty() || message.address[0] != '/') {
        out.failures.push_back({message.address, "an OSC address begins with '/'"});
        return out;
    }
    if (!IsPrintableAscii(message.address)) {
        out.failures.push_back({message.address, "an OSC address is printable ASCII"});
        return out;
    }
    Translator(message, units, out).Run();
    return out;
}

std::string ChannelAddress(protocol::Ipv4Address unit, int channel) {
    return "/quarventa/unit/" + unit.ToDotted() + "/channel/" + std::to_string(channel);
}

std::string OnlineAddress(protocol::Ipv4Address unit) {
    return "/quarventa/unit/" + unit.ToDotted() + "/online";
}

}  // namespace quarventa::server::osc

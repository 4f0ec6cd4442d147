#include "SimCommands.h"

#include <charconv>
#include <functional>
#include <map>

#include "HexBytes.h"
#include "MessageText.h"
#include "UnitConfig.h"
#include "protocol/Ipv4Address.h"
#include "protocol/WireText.h"

namespace quarventa::unitsim {

const char* const kCommandHelp =
    R"(Commands on standard input, one per line (UNIT: its position from 1, an address it
answers on, or 'all' where shown):
  list                          one line per unit
  silence UNIT|all              the unit stops answering (and ignores what it hears)
  resume UNIT|all
  refuse UNIT|all               connects are answered with argument 0
  accept UNIT|all
  refuse-submits UNIT|all       written delays and power-up outputs are answered with
                                argument 0 and not stored
  accept-submits UNIT|all
  drop UNIT|all N               the next N datagrams that reach the unit (broadcasts too) are
                                lost on the way: neither applied nor answered (0 ends it)
  lag UNIT|all MS               switches, delays, power-up outputs and names show in the
                                unit's replies MS (0..10000) milliseconds after they arrive
  channel UNIT N on|off         switch channel N (1..8) as if at the unit
  channels UNIT BITS            all eight, e.g. 10100000 (channel 1 first)
  chname UNIT N TEXT            name channel N (TEXT may be empty; up to 16 bytes)
  nonames UNIT                  the unit holds no names (first byte 0xFF)
  name UNIT TEXT                the unit's own name (up to 32 bytes)
  send FROM [TO] HEX            send bytes as they stand. FROM: UNIT or ADDR, optional :PORT
                                (default 1202, e.g. 1:1203); TO: ADDR[:PORT], default the last
                                sender heard, port 1202. HEX may hold spaces.
  flood SECONDS [UNIT] [reports] for SECONDS (up to 3600) send at full speed, from port 1202, to
                                the last sender heard: junk, frames from another unit, and
                                status replies with random states from UNIT (default 1); with
                                'reports', only reports of units never heard before, from every
                                local address but UNIT's in turn. The units go on answering;
                                the end is logged (direction "flood", with "sent" and "failed")
                                and printed. A new flood ends the last.
Each command is logged (direction "command") with its sequence number and result.
)";

namespace {

struct Words {
    std::vector<std::string_view> words;
    std::string_view line;

    // The text after the first n words, as typed.
    std::string_view RestAfter(size_t n) const {
        if (n >= words.size()) return {};
        return line.substr(static_cast<size_t>(words[n].data() - line.data()));
    }
};

Words SplitWords(std::string_view line) {
    Words result{{}, line};
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) result.words.push_back(line.substr(start, i - start));
    }
    return result;
}

CommandResult Fail(std::string message) {
    return {false, std::move(message), std::nullopt, std::nullopt};
}

std::optional<int> ParseChannel(std::string_view text) {
    int channel = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
    if (error != std::errc() || end != text.data() + text.size() || channel < 1 ||
        channel > protocol::kChannelCount) {
        return std::nullopt;
    }
    return channel;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text, UnitSimulator& simulator,
                                      bool unitAllowed) {
    Endpoint endpoint{0, protocol::kUnitPort};
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view portText = text.substr(colon + 1);
        unsigned port = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return std::nullopt;
        }
        endpoint.port = static_cast<uint16_t>(port);
        text = text.substr(0, colon);
    }
    if (const auto address = protocol::Ipv4Address::FromDotted(text)) {
        endpoint.address = address->Value();
        return endpoint;
    }
    if (SimUnit* unit = unitAllowed ? simulator.Find(text) : nullptr) {
        endpoint.address = unit->homeAddress;
        return endpoint;
    }
    return std::nullopt;
}

CommandResult Send(const Words& w, UnitSimulator& simulator, Endpoint lastPeer) {
    if (w.words.size() < 3) return Fail("send: expected FROM [TO] HEX");
    const auto from = ParseEndpoint(w.words[1], simulator, true);
    if (!from) return Fail("send: no unit or address '" + CutForMessage(w.words[1]) + "'");
    // A second word with a dot is the destination; otherwise the hex starts there.
    std::optional<Endpoint> to;
    size_t hexStart = 2;
    if (w.words[2].find('.') != std::string_view::npos) {
        to = ParseEndpoint(w.words[2], simulator, false);
        if (!to) return Fail("send: bad destination '" + CutForMessage(w.words[2]) + "'");
        hexStart = 3;
    } else if (lastPeer.address == 0) {
        return Fail("send: no destination given and nobody heard yet");
    } else {
        to = Endpoint{lastPeer.address, protocol::kUnitPort};
    }
    const auto bytes = ParseHex(w.RestAfter(hexStart));
    if (!bytes || bytes->empty()) return Fail("send: expected hex bytes");
    return {true, {}, RawSend{*from, *to, *bytes}, std::nullopt};
}

constexpr double kLongestFlood = 3600;

CommandResult Flood(const Words& given, UnitSimulator& simulator, Endpoint lastPeer) {
    Words w = given;
    const bool reports = w.words.size() >= 3 && w.words.back() == "reports";
    if (reports) w.words.pop_back();
    if (w.words.size() < 2 || w.words.size() > 3) {
        return Fail("flood: expected SECONDS [UNIT] [reports]");
    }
    double seconds = 0;
    const std::string_view text = w.words[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > kLongestFlood) {
        return Fail("flood: SECONDS must be a number above 0, up to 3600");
    }
    const std::string_view selector = w.words.size() == 3 ? w.words[2] : "1";
    const SimUnit* unit = simulator.Find(selector);
    if (!unit) return Fail("flood: no unit '" + CutForMessage(selector) + "'");
    if (lastPeer.address == 0) return Fail("flood: nobody heard yet to flood");
    const auto target = static_cast<size_t>(unit - simulator.Units().data());
    const FloodOrder order{seconds,
                           target,
                           {lastPeer.address, protocol::kUnitPort},
                           reports ? FloodKind::Reports : FloodKind::Mixed};
    return {true, {}, std::nullopt, order};
}

// Applies change to the unit (or to all, when allowed and asked for).
CommandResult ForUnits(std::string_view selector, UnitSimulator& simulator, bool allAllowed,
                       const std::function<void(SimUnit&)>& change) {
    if (allAllowed && selector == "all") {
        for (SimUnit& unit : simulator.Units()) change(unit);
        return {};
    }
    SimUnit* unit = simulator.Find(selector);
    if (!unit) return Fail("no unit '" + CutForMessage(selector) + "'");
    change(*unit);
    return {};
}

using Handler = std::function<CommandResult(const Words&, UnitSimulator&, Endpoint)>;

Handler SetFlag(bool SimUnit::*flag, bool value) {
    return [flag, value](const Words& w, UnitSimulator& sim, Endpoint) {
        if (w.words.size() != 2) return Fail(CutForMessage(w.words[0]) + ": expected UNIT|all");
        return ForUnits(w.words[1], sim, true, [&](SimUnit& u) { u.*flag = value; });
    };
}

constexpr int kMostDrops = 1000000;

CommandResult Drop(const Words& w, UnitSimulator& sim, Endpoint) {
    int count = -1;
    if (w.words.size() == 3) {
        const std::string_view text = w.words[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end != text.data() + text.size()) count = -1;
    }
    if (count < 0 || count > kMostDrops) return Fail("drop: expected UNIT|all N(0..1000000)");
    return ForUnits(w.words[1], sim, true, [&](SimUnit& u) { u.dropsLeft = count; });
}

constexpr int kLongestLag = 10000;

CommandResult Lag(const Words& w, UnitSimulator& sim, Endpoint) {
    int ms = -1;
    if (w.words.size() == 3) {
        const std::string_view text = w.words[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (error != std::errc() || end != text.data() + text.size()) ms = -1;
    }
    if (ms < 0 || ms > kLongestLag) return Fail("lag: expected UNIT|all MS(0..10000)");
    return ForUnits(w.words[1], sim, true,
                    [&](SimUnit& u) { u.lag = std::chrono::milliseconds(ms); });
}

CommandResult Channel(const Words& w, UnitSimulator& sim, Endpoint) {
    const auto channel = w.words.size() == 4 ? ParseChannel(w.words[2]) : std::nullopt;
    if (!channel || (w.words[3] != "on" && w.words[3] != "off")) {
        return Fail("channel: expected UNIT N(1..8) on|off");
    }
    const bool on = w.words[3] == "on";
    return ForUnits(w.words[1], sim, false, [&](SimUnit& u) { u.status.SetChannel(*channel, on); });
}

CommandResult Channels(const Words& w, UnitSimulator& sim, Endpoint) {
    const auto bits = w.words.size() == 3 ? ParseChannelBits(w.words[2]) : std::nullopt;
    if (!bits) return Fail("channels: expected UNIT and eight of 0 and 1");
    return ForUnits(w.words[1], sim, false, [&](SimUnit& u) { u.status.channelBits = *bits; });
}

CommandResult ChannelName(const Words& w, UnitSimulator& sim, Endpoint) {
    const auto channel = w.words.size() >= 3 ? ParseChannel(w.words[2]) : std::nullopt;
    const std::string_view text = w.RestAfter(3);
    if (!channel) return Fail("chname: expected UNIT N(1..8) TEXT");
    if (text.size() > protocol::ChannelNames::kSlotSize)
        return Fail("chname: longer than 16 bytes");
    return ForUnits(w.words[1], sim, false, [&](SimUnit& u) {
        // A unit that held no names now holds empty ones beside this one.
        if (u.names.bytes[0] == protocol::ChannelNames::kNoNamesMarker) u.names = {};
        SetFieldText(u.names.Slot(protocol::ChannelSlot(*channel)),
                     protocol::ChannelNames::kSlotSize, text);
    });
}

CommandResult NoNames(const Words& w, UnitSimulator& sim, Endpoint) {
    if (w.words.size() != 2) return Fail("nonames: expected UNIT");
    return ForUnits(w.words[1], sim, false, [](SimUnit& u) { u.names = NoChannelNames(); });
}

CommandResult Name(const Words& w, UnitSimulator& sim, Endpoint) {
    const std::string_view text = w.RestAfter(2);
    if (w.words.size() < 2) return Fail("name: expected UNIT TEXT");
    if (text.size() > protocol::UnitInfo::kTextSize) return Fail("name: longer than 32 bytes");
    return ForUnits(w.words[1], sim, false, [&](SimUnit& u) {
        SetFieldText(u.info.name.data(), u.info.name.size(), text);
    });
}

CommandResult List(const Words& w, UnitSimulator& sim, Endpoint) {
    if (w.words.size() != 1) return Fail("list: takes nothing");
    return {true, DescribeUnits(sim), std::nullopt, std::nullopt};
}

const std::map<std::string, Handler, std::less<>>& Handlers() {
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"list", List},
        {"silence", SetFlag(&SimUnit::silenced, true)},
        {"resume", SetFlag(&SimUnit::silenced, false)},
        {"refuse", SetFlag(&SimUnit::refusesConnects, true)},
        {"accept", SetFlag(&SimUnit::refusesConnects, false)},
        {"refuse-submits", SetFlag(&SimUnit::refusesSubmits, true)},
        {"accept-submits", SetFlag(&SimUnit::refusesSubmits, false)},
        {"drop", Drop},
        {"lag", Lag},
        {"channel", Channel},
        {"channels", Channels},
        {"chname", ChannelName},
        {"nonames", NoNames},
        {"name", Name},
        {"send", Send},
        {"flood", Flood},
    };
    return handlers;
}

}  // namespace

CommandResult RunCommand(std::string_view line, UnitSimulator& simulator, Endpoint lastPeer) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const Words w = SplitWords(line);
    if (w.words.empty()) return Fail("empty command");
    const auto handler = Handlers().find(w.words[0]);
    if (handler == Handlers().end()) {
        return Fail("unknown command '" + CutForMessage(w.words[0]) + "' (see --help)");
    }
    return handler->second(w, simulator, lastPeer);
}

std::string DescribeUnits(const UnitSimulator& simulator) {
    std::string text;
    int position = 0;
    for (const SimUnit& u : simulator.Units()) {
        char bits[9] = {};
        for (int ch = 1; ch <= protocol::kChannelCount; ++ch) {
            bits[ch - 1] = u.status.IsChannelOn(ch) ? '1' : '0';
        }
        text += std::to_string(++position) + " " + protocol::Ipv4Address(u.homeAddress).ToDotted() +
                " reports " + protocol::Ipv4Address(u.info.ipAddress).ToDotted() + " name '" +
                std::string(protocol::FieldText(u.info.name.data(), u.info.name.size())) +
                "' channels " + bits + (u.silenced ? " silenced" : "") +
                (u.refusesConnects ? " refusing" : "") +
                (u.refusesSubmits ? " refusing-submits" : "") +
                (u.dropsLeft > 0 ? " dropping " + std::to_string(u.dropsLeft) : "") +
                (u.lag.count() > 0 ? " lag " + std::to_string(u.lag.count()) + " ms" : "") + "\n";
    }
    return text;
}

}  // namespace quarventa::unitsim

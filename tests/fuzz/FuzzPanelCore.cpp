// Datagrams, timer ticks and operator actions in any order through the panel core; the window
// it drives must stay consistent with the directory and the connection.
// QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each action and each effect was reached.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzInputs.h"
#include "panel/PanelCore.h"
#include "panel/UnitRow.h"
#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"
#include "protocol/ResolveAddress.h"

using namespace quarventa;
using namespace quarventa::panel;

namespace {

enum Path {
    kTick,
    kFiftyTicks,
    kFrame,
    kDiscoveryRound,
    kConnect,
    kListClick,
    kListDblClk,
    kChannel,
    kSubmitDelays,
    kDelaySpin,
    kSubmitPowerUp,
    kIpTyped,
    kEditNames,
    // effects seen by the window
    kLampLit,
    kStatusShown,
    kListed,
    kCaptionSet,
    kDeviceDialogOk,
    kNamesDialogOk,
    kMessage,
    kDelayRangeMessage,
    kDirectoryFull,
    kPathCount
};
const char* const kPathNames[kPathCount] = {"tick",           "fiftyTicks",    "frame",
                                            "discoveryRound", "connect",       "listClick",
                                            "listDblClk",     "channel",       "submitDelays",
                                            "delaySpin",      "submitPowerUp", "ipTyped",
                                            "editNames",      "lampLit",       "statusShown",
                                            "listed",         "captionSet",    "deviceDialogOk",
                                            "namesDialogOk",  "message",       "delayRangeMessage",
                                            "directoryFull"};
unsigned long long g_hits[kPathCount];

void PrintHits() {
    std::fprintf(stderr, "panel core paths:");
    for (int p = 0; p < kPathCount; ++p) std::fprintf(stderr, " %s=%llu", kPathNames[p], g_hits[p]);
    std::fprintf(stderr, "\n");
}

// "3 7 ": one to sixteen IDs of 0..255, each followed by a blank; empty while nothing is shown
// (every list click clears it).
bool IsConnectIdsText(std::string_view t) {
    if (t.empty()) return true;
    int ids = 0;
    size_t i = 0;
    while (i < t.size()) {
        size_t digits = 0;
        unsigned value = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(t[i] - '0');
            ++i, ++digits;
        }
        if (digits == 0 || value > 255 || (digits > 1 && t[i - digits] == '0')) return false;
        if (i >= t.size() || t[i] != ' ') return false;
        ++i, ++ids;
    }
    return ids <= 16;
}

// Reads the fuzzer's bytes; zeros once they run out.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    void Bytes(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = Byte();
    }
};

// The view's indices as the containers take them. A negative one turns into one far past the
// end, so at() throws and the fuzzer reports the call that passed it.
size_t At(int index) {
    return static_cast<size_t>(index);
}

class View : public PanelView {
  public:
    explicit View(Input& in) : m_in(in) {}
    std::array<bool, 9> channels{};
    std::array<std::string, 8> delays;
    std::array<bool, 9> powerUp{};
    std::vector<std::array<std::string, 5>> rows;
    int selected = -1;
    int lamp = 0;
    uint32_t ip = 0;
    bool blank = true;

    bool IsChannelChecked(int c) const override { return channels.at(At(c)); }
    void SetChannelChecked(int c, bool v) override { channels.at(At(c)) = v; }
    void SetChannelCaption(int c, std::string_view name) override {
        if (c < 1 || c > 8 || name.size() > 15) std::abort();
        ++g_hits[kCaptionSet];
    }
    void SetConnectionLampState(int s) override {
        if (s != 0 && s != 1) std::abort();
        g_hits[kLampLit] += s == 1 && lamp == 0;
        lamp = s;
    }
    void LightActivityLamp() override {}
    void SetUnitIdText(std::string_view) override {}
    void SetConnectionNotice(std::string_view) override {}
    void SetConnectIdsText(std::string_view t) override {
        if (!IsConnectIdsText(t)) std::abort();
        g_hits[kStatusShown] += !t.empty();
    }
    std::string DelayText(int i) const override { return delays.at(At(i)); }
    void SetDelayText(int i, std::string_view t) override { delays.at(At(i)) = t; }
    bool IsPowerUpChecked(int c) const override { return powerUp.at(At(c)); }
    void SetPowerUpChecked(int c, bool v) override { powerUp.at(At(c)) = v; }
    void ClearUnitRows() override { rows.clear(); }
    void AppendUnitRow(const UnitRowTexts& t) override {
        rows.push_back(Row(t));
        ++g_hits[kListed];
    }
    void SetUnitRow(int r, const UnitRowTexts& t) override { rows.at(At(r)) = Row(t); }
    void SetUnitCell(int r, int c, std::string_view t) override { rows.at(At(r)).at(At(c)) = t; }
    void SetUnitRowStale(int r, bool stale, std::string_view note) override {
        if (r < 0 || static_cast<size_t>(r) >= rows.size() || stale == note.empty()) std::abort();
    }
    int SelectedUnitRow() const override { return selected; }
    int UnitRowCount() const override { return static_cast<int>(rows.size()); }
    std::string UnitCellText(int r, int c) const override { return rows.at(At(r)).at(At(c)); }
    protocol::Ipv4Address IpAddress() const override {
        return protocol::Ipv4Address(blank ? 0 : ip);
    }
    void SetIpAddress(protocol::Ipv4Address a) override { ip = a.Value(), blank = false; }
    std::string IpText() const override {
        return blank ? "" : protocol::Ipv4Address(ip).ToDotted();
    }
    // The texts handed back are any bytes, up to past the longest field: the panel must cut
    // and terminate whatever a view gives it.
    std::optional<DeviceSettings> RunDeviceInfoDialog(const DeviceInfoShown& shown) override {
        const uint8_t choice = m_in.Byte();
        DeviceSettings edited = shown.settings;
        if (choice & 0x40) edited.name = Text(choice & 0x3F);
        edited.ipAddress =
            protocol::Ipv4Address(static_cast<uint32_t>(m_in.Byte()) << 24 | m_in.Byte());
        g_hits[kDeviceDialogOk] += (choice & 0x80) != 0;
        if (choice & 0x80) return edited;
        return std::nullopt;
    }
    std::optional<ChannelNameTexts> RunChannelNamesDialog(const ChannelNameTexts& names) override {
        const uint8_t choice = m_in.Byte();
        ChannelNameTexts edited = names;
        edited[choice & 7] = Text(choice & 0x10 ? 20 : 4);
        g_hits[kNamesDialogOk] += (choice & 0x80) != 0;
        if (choice & 0x80) return edited;
        return std::nullopt;
    }
    void ShowMessage(std::string_view text, std::string_view caption) override {
        if (text.empty() || caption.empty()) std::abort();
        ++g_hits[kMessage];
    }
    void ShowMessageLater(std::string_view text, std::string_view caption) override {
        ShowMessage(text, caption);
    }
    void ShowDelayRangeMessage() override { ++g_hits[kDelayRangeMessage]; }

  private:
    std::string Text(size_t length) {
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(m_in.Byte());
        return text;
    }
    static std::array<std::string, 5> Row(const UnitRowTexts& t) {
        return {std::string(t[0]), std::string(t[1]), std::string(t[2]), std::string(t[3]),
                std::string(t[4])};
    }
    Input& m_in;
};

class Sender : public protocol::DatagramSender {
  public:
    ssize_t Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) override {
        const size_t length = bytes.size();
        if (to.port != 1202 || length == 0 || length > protocol::Frame::kCapacity) std::abort();
        // Only discovery and a unit's settings are broadcast; the rest goes to one unit.
        const uint8_t command = length >= 13 ? bytes[2] : 0;
        const bool broadcast = length == protocol::kDiscoveryRequest.size() || command == 'F';
        const uint32_t address = to.address.Value();
        if (!broadcast && (address == 0xFFFFFFFF || address == 0x0A0000FF || address == 0)) {
            std::abort();
        }
        return static_cast<ssize_t>(length);
    }
    ssize_t SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex via) override {
        // Only broadcasts are sent out of one interface, and only out of one that exists.
        if (via != protocol::kAnyInterface && (to.address.Value() != 0xFFFFFFFF || via > 3)) {
            std::abort();
        }
        return Send(to, bytes);
    }
};

// The machine's interfaces without a syscall per input: loopback, and a network whose broadcast
// address the senders below may report as their own.
class Interfaces : public protocol::InterfaceSource {
  public:
    protocol::LocalInterfaces Read() override {
        protocol::LocalInterfaces interfaces;
        interfaces.AddOwn(protocol::Ipv4Address(0x7F000001));        // 127.0.0.1
        interfaces.AddOwn(protocol::Ipv4Address(0x0A000009));        // 10.0.0.9
        interfaces.AddBroadcast(protocol::Ipv4Address(0x0A0000FF));  // 10.0.0.255
        interfaces.AddBroadcastInterface(2);
        interfaces.AddBroadcastInterface(3);
        return interfaces;
    }
};

using fuzzinput::kPanelLengths;
using fuzzinput::kPanelLetters;
using fuzzinput::kPanelSenders;

// A report made whole from a few bytes, so that units come and go, fill the directory (there are
// more of them than its 32 slots) and can be selected and edited within a short run; raw payload
// bytes would almost never name a unit.
void WholeReport(uint8_t* payload, Input& in, uint32_t sender, uint8_t unit) {
    protocol::UnitInfo info;
    in.Bytes(info.name.data(), in.Byte() % (info.name.size() + 1));
    info.ipAddress = sender;
    info.mac = {0x02, 0, 0, 0, 0, unit};
    info.idCode = in.Byte();
    info.identity = {0x51, 0x56, 0x53, 0, 0, 0, 0, 0, 0, 0, 0, unit};
    info.Encode(payload, protocol::AddressOrder::Network);
}

void FeedFrame(PanelCore& core, Input& in) {
    const uint8_t pick = in.Byte();
    const uint8_t shape = in.Byte();
    protocol::FrameHeader h;
    h.command = static_cast<uint8_t>(kPanelLetters[pick % sizeof kPanelLetters]);
    h.argument = shape & 3;
    h.payloadLength = kPanelLengths[(pick >> 4) % std::size(kPanelLengths)];
    std::vector<uint8_t> d(13 + (shape & 4 ? h.payloadLength : in.Byte()));
    h.Encode(d.data());
    // Most replies come from the known addresses (the first is the starting target, two are
    // this machine's broadcast and own address); reports also from units of their own.
    const uint8_t who = in.Byte();
    const protocol::Endpoint from{
        who & 0x80 ? protocol::Ipv4Address(0x0A000100u | (who & 0x3F))
                   : protocol::ResolveAddress(kPanelSenders[who % std::size(kPanelSenders)]),
        static_cast<uint16_t>(pick & 8 ? 1203 : 1202)};
    if (h.command == '0' && (shape & 8) && d.size() >= 13 + protocol::UnitInfo::kSize) {
        WholeReport(d.data() + 13, in, from.address.Value(), in.Byte() % 40);
    } else {
        in.Bytes(d.data() + 13, d.size() - 13);
        // A report sent by a unit carries its address, so the list can select it as a target.
        if (h.command == '0' && d.size() >= 13 + 68) {
            const uint32_t a = from.address.Value();
            const uint8_t network[4] = {static_cast<uint8_t>(a >> 24),
                                        static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                                        static_cast<uint8_t>(a)};
            std::memcpy(d.data() + 13 + 64, network, 4);
        }
    }
    core.Inbox().OnDatagram(d, from, static_cast<protocol::InterfaceIndex>(pick & 3));
    core.Inbox().Drain();
}

// The reports of one discovery round on a big network: up to 47 units, each from its own
// address, more than the directory holds.
void DiscoveryRound(PanelCore& core, Input& in) {
    const int count = in.Byte() % 48;
    const uint8_t first = in.Byte();
    for (int i = 0; i < count; ++i) {
        const auto unit = static_cast<uint8_t>((first + i) % 64);
        std::array<uint8_t, 13 + protocol::UnitInfo::kSize> d{};
        protocol::FrameHeader h;
        h.command = '0';
        h.payloadLength = protocol::UnitInfo::kSize;
        h.Encode(d.data());
        const protocol::Endpoint from{protocol::Ipv4Address(0x0A000200u | unit), 1202};
        WholeReport(d.data() + 13, in, from.address.Value(), unit);
        core.Inbox().OnDatagram(d, from, static_cast<protocol::InterfaceIndex>(2 + unit % 2));
        core.Inbox().Drain();
    }
}

void Check(const PanelCore& core, const View& view) {
    const UnitDirectory& dir = core.Directory();
    int listed = 0;
    for (int s = 0; s < UnitDirectory::kSlotCount; ++s) {
        if (!UnitDirectory::InUse(dir.Slot(s))) continue;
        // Whatever a report or an edit brought, a kept name ends inside its field.
        const auto& name = dir.Slot(s).name;
        if (std::find(name.begin(), name.end(), 0) == name.end()) std::abort();
        if (dir.RowOfSlot(s) != listed || dir.SlotOfRow(listed) != s) std::abort();
        ++listed;
    }
    if (view.UnitRowCount() != listed) std::abort();
    g_hits[kDirectoryFull] += listed == UnitDirectory::kSlotCount;
    if (view.lamp != (core.Monitor().LampLit() ? 1 : 0)) std::abort();
    if (core.DroppedDatagrams() != 0 || dir.EditingUnit() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("QUARVENTA_FUZZ_COUNTS")) std::atexit(PrintHits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    View view(in);
    Sender sender;
    Interfaces interfaces;
    PanelCore core(view, sender, interfaces);
    core.Initialise("");
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
            case 0:
                ++g_hits[kTick];
                core.OnTimer();
                break;
            case 1:
                ++g_hits[kFiftyTicks];
                for (int i = 0; i < 50; ++i) core.OnTimer();
                break;
            case 2:
                ++g_hits[kFrame];
                FeedFrame(core, in);
                break;
            case 3:
                ++g_hits[op & 0x80 ? kDiscoveryRound : kFrame];
                op & 0x80 ? DiscoveryRound(core, in) : FeedFrame(core, in);
                break;
            case 4:
                ++g_hits[kConnect];
                core.OnConnect();
                break;
            case 5:
                view.selected = static_cast<int>(in.Byte() % (view.rows.size() + 1)) - 1;
                ++g_hits[op & 0x80 ? kListDblClk : kListClick];
                op & 0x80 ? static_cast<void>(core.OnUnitListDblClk()) : core.OnUnitListClick();
                break;
            case 6:
                ++g_hits[kChannel];
                core.OnChannelButton(in.Byte() % 10);
                break;
            case 7:
                view.delays.at(in.Byte() % 8) = std::to_string(static_cast<int8_t>(in.Byte()) * 3);
                ++g_hits[op & 0x80 ? kSubmitDelays : kDelaySpin];
                op & 0x80 ? core.OnSubmitDelays()
                          : core.OnDelaySpin(in.Byte() % 8, in.Byte() & 1 ? SpinDirection::Up
                                                                          : SpinDirection::Down);
                break;
            case 8:
                ++g_hits[kSubmitPowerUp];
                view.powerUp.at(in.Byte() % 9) = true;
                core.OnSubmitPowerUp();
                break;
            case 9:
                if (op & 0x80) {
                    ++g_hits[kIpTyped];
                    view.SetIpAddress(
                        protocol::Ipv4Address(static_cast<uint32_t>(in.Byte()) << 24 | in.Byte()));
                    core.OnIpFieldChanged();
                } else {
                    ++g_hits[kEditNames];
                    core.OnEditNames();
                }
                break;
        }
        Check(core, view);
    }
    return 0;
}

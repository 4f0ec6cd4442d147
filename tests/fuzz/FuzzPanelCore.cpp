// Datagrams, timer ticks and operator actions in any order through the panel core; the window
// it drives must stay consistent with the directory and the connection.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/PanelCore.h"
#include "panel/UnitRow.h"
#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"
#include "protocol/ResolveAddress.h"

using namespace quarventa;
using namespace quarventa::panel;

namespace {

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

    bool IsChannelChecked(int c) const override { return channels.at(c); }
    void SetChannelChecked(int c, bool v) override { channels.at(c) = v; }
    void SetChannelCaption(int c, std::string_view name) override {
        if (c < 1 || c > 8 || name.size() > 15) std::abort();
    }
    void SetConnectionLampState(int s) override { lamp = s; }
    void LightActivityLamp() override {}
    void SetUnitIdText(std::string_view) override {}
    void SetConnectIdsText(std::string_view t) override {
        if (t.empty() || t.size() > 16 * 4) std::abort();
    }
    std::string DelayText(int i) const override { return delays.at(i); }
    void SetDelayText(int i, std::string_view t) override { delays.at(i) = t; }
    bool IsPowerUpChecked(int c) const override { return powerUp.at(c); }
    void SetPowerUpChecked(int c, bool v) override { powerUp.at(c) = v; }
    void ClearUnitRows() override { rows.clear(); }
    void AppendUnitRow(const UnitRowTexts& t) override { rows.push_back(Row(t)); }
    void SetUnitRow(int r, const UnitRowTexts& t) override { rows.at(r) = Row(t); }
    void SetUnitCell(int r, int c, std::string_view t) override { rows.at(r).at(c) = t; }
    void SetUnitRowStale(int r, bool stale, std::string_view note) override {
        if (r < 0 || static_cast<size_t>(r) >= rows.size() || stale == note.empty()) std::abort();
    }
    int SelectedUnitRow() const override { return selected; }
    int UnitRowCount() const override { return static_cast<int>(rows.size()); }
    std::string UnitCellText(int r, int c) const override { return rows.at(r).at(c); }
    protocol::Ipv4Address IpAddress() const override {
        return protocol::Ipv4Address(blank ? 0 : ip);
    }
    void SetIpAddress(protocol::Ipv4Address a) override { ip = a.Value(), blank = false; }
    std::string IpText() const override {
        return blank ? "" : protocol::Ipv4Address(ip).ToDotted();
    }
    int RunDeviceInfoDialog(protocol::UnitInfo& slot) override {
        const uint8_t choice = m_in.Byte();
        m_in.Bytes(slot.name.data(), choice & 0x1F);
        slot.ipAddress = static_cast<uint32_t>(m_in.Byte()) << 24 | m_in.Byte();
        return choice & 0x80 ? kIdOk : 2;
    }
    int RunChannelNamesDialog(protocol::ChannelNames& names) override {
        const uint8_t choice = m_in.Byte();
        m_in.Bytes(names.Slot(choice & 7), choice & 0x10 ? 16 : 4);
        return choice & 0x80 ? kIdOk : 2;
    }
    void ShowMessage(std::string_view, std::string_view) override {}
    void ShowMessageLater(std::string_view, std::string_view) override {}
    void ShowDelayRangeMessage() override {}

  private:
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

constexpr char kLetters[] = {'0', 'A', 'E', 'F', 'H', 'I', 'J', 'K', 'L', 'Z'};
constexpr uint16_t kLengths[] = {0, 76, 100, 128, 56, 99};
const char* const kSenders[] = {"192.168.1.250", "10.0.0.1", "10.0.0.2", "10.0.0.255", "10.0.0.9"};

void FeedFrame(PanelCore& core, Input& in) {
    const uint8_t pick = in.Byte();
    protocol::FrameHeader h;
    h.command = static_cast<uint8_t>(kLetters[pick % sizeof kLetters]);
    h.argument = in.Byte() & 3;
    h.payloadLength = kLengths[(pick >> 4) % 6];
    std::vector<uint8_t> d(13 + (in.Byte() & 1 ? h.payloadLength : in.Byte()));
    h.Encode(d.data());
    in.Bytes(d.data() + 13, d.size() - 13);
    // A report sent by a unit carries its address, so the list can select it as a target.
    const protocol::Endpoint from{protocol::ResolveAddress(kSenders[in.Byte() % 5]),
                                  static_cast<uint16_t>(pick & 8 ? 1203 : 1202)};
    if (h.command == '0' && d.size() >= 13 + 68) {
        const uint32_t a = from.address.Value();
        const uint8_t network[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                    static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
        std::memcpy(d.data() + 13 + 64, network, 4);
    }
    core.Inbox().OnDatagram(d, from, static_cast<protocol::InterfaceIndex>(pick & 3));
    core.Inbox().Drain();
}

void Check(const PanelCore& core, const View& view) {
    const UnitDirectory& dir = core.Directory();
    int listed = 0;
    for (int s = 0; s < UnitDirectory::kSlotCount; ++s) {
        if (!UnitDirectory::InUse(dir.Slot(s))) continue;
        if (dir.RowOfSlot(s) != listed || dir.SlotOfRow(listed) != s) std::abort();
        ++listed;
    }
    if (view.UnitRowCount() != listed) std::abort();
    if (view.lamp != (core.IsConnected() ? 1 : 0)) std::abort();
    if (core.DroppedDatagrams() != 0 || dir.EditingUnit() != 0) std::abort();
}

}  // namespace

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
                core.OnTimer();
                break;
            case 1:
                for (int i = 0; i < 50; ++i) core.OnTimer();
                break;
            case 2:
            case 3:
                FeedFrame(core, in);
                break;
            case 4:
                core.OnConnect();
                break;
            case 5:
                view.selected = static_cast<int>(in.Byte() % (view.rows.size() + 1)) - 1;
                op & 0x80 ? static_cast<void>(core.OnUnitListDblClk()) : core.OnUnitListClick();
                break;
            case 6:
                core.OnChannelButton(in.Byte() % 10);
                break;
            case 7:
                view.delays.at(in.Byte() % 8) = std::to_string(static_cast<int8_t>(in.Byte()) * 3);
                op & 0x80 ? core.OnSubmitDelays()
                          : core.OnDelaySpin(in.Byte() % 8, in.Byte() % 41 - 20);
                break;
            case 8:
                view.powerUp.at(in.Byte() % 9) = true;
                core.OnSubmitPowerUp();
                break;
            case 9:
                if (op & 0x80) {
                    view.SetIpAddress(
                        protocol::Ipv4Address(static_cast<uint32_t>(in.Byte()) << 24 | in.Byte()));
                    core.OnIpFieldChanged();
                } else {
                    core.OnEditNames();
                }
                break;
        }
        Check(core, view);
    }
    return 0;
}

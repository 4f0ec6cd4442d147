#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/PanelCore.h"
#include "panel/PanelView.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"

namespace quarventa::panel::testing {

// The view numbers channels, rows and columns with ints; at() still throws for a negative one,
// which turns huge.
inline size_t Index(int number) {
    return static_cast<size_t>(number);
}

// Holds what the window would show; dialogs and messages are answered by hooks.
class FakeView : public PanelView {
  public:
    using Row = std::array<std::string, kUnitColumnCount>;

    std::array<bool, 9> channelChecked{};
    std::array<std::string, 9> captions;
    int lampState = 0;
    int activityLights = 0;
    std::string unitIdText;
    std::string connectIdsText;
    std::string connectionNotice;
    std::array<std::string, 8> delays;
    std::array<bool, 9> powerUp{};
    std::vector<Row> rows;
    // Per row: drawn stale, and its note; rows start fresh.
    std::vector<bool> rowStale;
    std::vector<std::string> rowNotes;
    int staleChanges = 0;
    int rowRebuilds = 0;
    int selectedRow = -1;
    bool ipBlank = true;
    uint32_t ipAddress = 0;
    std::vector<std::pair<std::string, std::string>> messages;
    int delayRangeMessages = 0;

    // Answer the dialogs: a value is OK with those fields, nullopt any other ending.
    std::function<std::optional<DeviceSettings>(const DeviceInfoShown&)> deviceInfoDialog;
    std::function<std::optional<ChannelNameTexts>(const ChannelNameTexts&)> namesDialog;
    std::function<void()> onMessage;  // runs inside the modal message, like a nested loop
    std::vector<std::pair<std::string, std::string>> laterMessages;  // not yet opened

    bool IsChannelChecked(int channel) const override { return channelChecked.at(Index(channel)); }
    void SetChannelChecked(int channel, bool checked) override {
        channelChecked.at(Index(channel)) = checked;
    }
    void SetChannelCaption(int channel, std::string_view name) override {
        captions.at(Index(channel)) = std::string(name);
    }
    void SetConnectionLampState(int state) override { lampState = state; }
    void LightActivityLamp() override { ++activityLights; }
    void SetUnitIdText(std::string_view text) override { unitIdText = text; }
    void SetConnectIdsText(std::string_view text) override { connectIdsText = text; }
    void SetConnectionNotice(std::string_view text) override { connectionNotice = text; }
    std::string DelayText(int index) const override { return delays.at(Index(index)); }
    void SetDelayText(int index, std::string_view text) override { delays.at(Index(index)) = text; }
    bool IsPowerUpChecked(int channel) const override { return powerUp.at(Index(channel)); }
    void SetPowerUpChecked(int channel, bool checked) override {
        powerUp.at(Index(channel)) = checked;
    }
    void ClearUnitRows() override;
    void AppendUnitRow(const UnitRowTexts& texts) override;
    void SetUnitRow(int row, const UnitRowTexts& texts) override;
    void SetUnitCell(int row, int column, std::string_view text) override;
    void SetUnitRowStale(int row, bool stale, std::string_view note) override;
    int SelectedUnitRow() const override { return selectedRow; }
    int UnitRowCount() const override { return static_cast<int>(rows.size()); }
    std::string UnitCellText(int row, int column) const override {
        return rows.at(Index(row)).at(Index(column));
    }
    protocol::Ipv4Address IpAddress() const override {
        return protocol::Ipv4Address(ipBlank ? 0 : ipAddress);
    }
    void SetIpAddress(protocol::Ipv4Address address) override;
    std::string IpText() const override;
    std::optional<DeviceSettings> RunDeviceInfoDialog(const DeviceInfoShown& shown) override;
    std::optional<ChannelNameTexts> RunChannelNamesDialog(const ChannelNameTexts& names) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;
    // Queued as the window queues it; the harness opens it when the tick has returned.
    void ShowMessageLater(std::string_view text, std::string_view caption) override {
        laterMessages.emplace_back(text, caption);
    }
    void ShowDelayRangeMessage() override { ++delayRangeMessages; }

    int CheckedChannelCount() const;
};

struct SentDatagram {
    std::vector<uint8_t> bytes;
    std::string host;  // the destination as dotted text
    int port = 0;
    protocol::InterfaceIndex via = protocol::kAnyInterface;  // the interface it was sent out of

    char Letter() const {
        return bytes.size() >= 13 && bytes[0] == 0x5A ? static_cast<char>(bytes[2]) : 0;
    }
    bool IsDiscovery() const;
};

class FakeSender : public protocol::DatagramSender {
  public:
    std::vector<SentDatagram> sent;

    ssize_t Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) override;
    ssize_t SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex via) override;
    int Count(char letter) const;
    int DiscoveryCount() const;
    const SentDatagram& Last() const { return sent.back(); }
    // Frames sent to units (discovery broadcasts left out).
    std::vector<SentDatagram> Frames() const;
};

// Datagrams as the units send them.
std::vector<uint8_t> Reply(char letter, uint16_t argument, std::vector<uint8_t> payload,
                           int payloadLength = -1);
// A unit report; identity bytes 0..2 given, the rest 0xA0 + i.
std::vector<uint8_t> Report(std::array<uint8_t, 3> identity, const char* ip,
                            const std::string& name = "unit", uint8_t idCode = 7);
std::vector<uint8_t> Report(const protocol::UnitInfo& record);
protocol::UnitInfo ReportRecord(std::array<uint8_t, 3> identity, const char* ip,
                                const std::string& name = "unit", uint8_t idCode = 7);
// 76 bytes: status then settings.
std::vector<uint8_t> StatusPayload(uint8_t channelBits, uint8_t unitId = 1,
                                   std::vector<uint8_t> cascade = {1},
                                   std::array<int32_t, 8> delays = {},
                                   std::array<uint8_t, 8> powerUp = {});
uint32_t HostAddress(const char* dotted);
protocol::Ipv4Address Address(const char* dotted);
protocol::Endpoint From(const char* ip, int port = 1202);

inline constexpr const char* kTarget = "192.168.1.250";

// Table rows are named by their text, letters and digits only.
inline std::string CaseName(std::string text, size_t index) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (c == '-')
            name += "minus";
    }
    return (name.empty() ? "blank" : name) + "_" + std::to_string(index);
}

// Interfaces as a test sets them: own addresses and broadcast addresses, host order. Leaves
// out the reading of real interfaces (tests/protocol does that in a namespace of its own).
class FakeInterfaces : public protocol::InterfaceSource {
  public:
    std::vector<uint32_t> own;
    std::vector<uint32_t> broadcasts;
    std::vector<protocol::InterfaceIndex> broadcastInterfaces;
    int reads = 0;
    // What MayHaveChanged answers; a real source says no until the kernel reports a change.
    bool changed = true;

    protocol::LocalInterfaces Read() override;
    bool MayHaveChanged() override { return changed; }
};

// This machine in the harness: 10.9.8.7/24 with its broadcast 10.9.8.255 on interface 2, and
// loopback.
inline constexpr const char* kOwnAddress = "10.9.8.7";
inline constexpr const char* kOwnBroadcast = "10.9.8.255";
inline constexpr protocol::InterfaceIndex kOwnInterface = 2;

// A core wired to fakes, with the window's initial texts.
struct PanelHarness {
    FakeView view;
    FakeSender sender;
    FakeInterfaces interfaces = DefaultInterfaces();
    PanelCore core{view, sender, interfaces};

    static FakeInterfaces DefaultInterfaces();

    PanelHarness();
    // Into the core's inbox as the transport would hand it over, then drained on this thread.
    void Feed(const std::vector<uint8_t>& datagram, const char* from = kTarget, int port = 1202,
              protocol::InterfaceIndex arrival = kOwnInterface);
    // Only into the inbox, as the transport's thread does; any thread may call it.
    void Queue(const std::vector<uint8_t>& datagram, const char* from = kTarget, int port = 1202,
               protocol::InterfaceIndex arrival = kOwnInterface);
    size_t Drain() { return core.Inbox().Drain(); }
    // Each tick as Qt's timer delivers it: the core's handler, then what it queued for the event
    // loop. Like Qt's timer, it does not tick again while its own handler runs: a tick asked
    // for from inside one (a modal opened in the handler) fails the test. What this leaves out
    // of the real loop: other timers and the datagrams, which the tests feed themselves.
    void Ticks(int count);
    void RunQueuedMessages();
    bool inTick = false;
    void Connect(const char* from = kTarget);  // an accepted ack from the target
    // Lists a unit and selects its row by clicking it.
    void Select(int row);
};

}  // namespace quarventa::panel::testing

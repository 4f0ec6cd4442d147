#include "PanelFakes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "panel/UnitRow.h"
#include "protocol/FrameHeader.h"
#include "protocol/Ipv4Address.h"
#include "protocol/Requests.h"
#include "protocol/ResolveAddress.h"

namespace quarventa::panel::testing {

// The three vectors share one row index, so they must be emptied and grown together. The selected
// row is left as it was. The counter lets a test tell a rebuilt list from one updated in place.
void FakeView::ClearUnitRows() {
    rows.clear();
    rowStale.clear();
    rowNotes.clear();
    ++rowRebuilds;
}

void FakeView::AppendUnitRow(const UnitRowTexts& texts) {
    Row row;
    for (size_t i = 0; i < row.size(); ++i) row[i] = texts[i];
    rows.push_back(row);
    rowStale.push_back(false);
    rowNotes.emplace_back();
}

// Counts calls, not differences: repeating the same state still adds one. A row that is not listed
// throws before the count changes.
void FakeView::SetUnitRowStale(int row, bool stale, std::string_view note) {
    rowStale.at(static_cast<size_t>(row)) = stale;
    rowNotes.at(static_cast<size_t>(row)) = note;
    ++staleChanges;
}

// Replaces the texts only; the row keeps its stale mark and note.
void FakeView::SetUnitRow(int row, const UnitRowTexts& texts) {
    for (size_t i = 0; i < texts.size(); ++i) rows.at(Index(row))[i] = texts[i];
}

void FakeView::SetUnitCell(int row, int column, std::string_view text) {
    rows.at(Index(row)).at(Index(column)) = text;
}

void FakeView::SetIpAddress(protocol::Ipv4Address address) {
    ipBlank = false;
    ipAddress = address.Value();
}

std::string FakeView::IpText() const {
    return ipBlank ? std::string() : protocol::Ipv4Address(ipAddress).ToDotted();
}

// With no hook set, the dialog ends at once without OK.
std::optional<DeviceSettings> FakeView::RunDeviceInfoDialog(const DeviceInfoShown& shown) {
    return deviceInfoDialog ? deviceInfoDialog(shown) : std::nullopt;
}

std::optional<ChannelNameTexts> FakeView::RunChannelNamesDialog(const ChannelNameTexts& names) {
    return namesDialog ? namesDialog(names) : std::nullopt;
}

void FakeView::ShowMessage(std::string_view text, std::string_view caption) {
    messages.emplace_back(text, caption);
    if (onMessage) {
        auto hook = std::move(onMessage);  // one nested run per hook
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. This
        // comes before the call, so a hook that installs its successor does not have it wiped.
        onMessage = nullptr;
        hook();
    }
}

int FakeView::CheckedChannelCount() const {
    int n = 0;
    for (size_t c = 1; c <= 8; ++c) n += channelChecked[c] ? 1 : 0;
    return n;
}

bool SentDatagram::IsDiscovery() const {
    return std::string(bytes.begin(), bytes.end()) == protocol::kDiscoveryRequest;
}

ssize_t FakeSender::Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) {
    sent.push_back(
        {std::vector<uint8_t>(bytes.begin(), bytes.end()), to.address.ToDotted(), to.port});
    // Reports the full length, so a send through this fake always succeeds.
    return static_cast<ssize_t>(bytes.size());
}

ssize_t FakeSender::SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                                    protocol::InterfaceIndex via) {
    const ssize_t n = Send(to, bytes);
    sent.back().via = via;
    return n;
}

int FakeSender::Count(char letter) const {
    int n = 0;
    for (const auto& d : sent) n += d.Letter() == letter ? 1 : 0;
    return n;
}

int FakeSender::DiscoveryCount() const {
    int n = 0;
    for (const auto& d : sent) n += d.IsDiscovery() ? 1 : 0;
    return n;
}

std::vector<SentDatagram> FakeSender::Frames() const {
    std::vector<SentDatagram> frames;
    for (const auto& d : sent) {
        if (!d.IsDiscovery()) frames.push_back(d);
    }
    return frames;
}

// A negative payloadLength means the real size. Any other value goes into the header as given, so
// a test can make a frame that lies: 10 with a 76-byte payload announces 10 bytes and still
// carries 76.
std::vector<uint8_t> Reply(char letter, uint16_t argument, std::vector<uint8_t> payload,
                           int payloadLength) {
    protocol::FrameHeader h;
    h.command = static_cast<uint8_t>(letter);
    h.argument = argument;
    h.payloadLength = static_cast<uint16_t>(payloadLength < 0 ? payload.size()
                                                              : static_cast<size_t>(payloadLength));
    std::vector<uint8_t> d(protocol::kHeaderSize);
    h.Encode(d.data());
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

protocol::UnitInfo ReportRecord(std::array<uint8_t, 3> identity, const char* ip,
                                const std::string& name, uint8_t idCode) {
    protocol::UnitInfo u;
    std::memcpy(u.name.data(), name.data(), std::min(name.size(), u.name.size()));
    std::memcpy(u.version.data(), "V2.05", 5);
    u.ipAddress = HostAddress(ip);
    u.subnetMask = 0xFFFFFF00;
    u.gateway = (u.ipAddress & 0xFFFFFF00) | 1;
    u.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<uint8_t>(u.ipAddress)};
    u.ageTicks = 0x55555555;  // never read from a report
    u.connectedMark = 1;
    u.idCode = idCode;
    for (size_t i = 0; i < u.identity.size(); ++i)
        u.identity[i] = static_cast<uint8_t>(i < 3 ? identity[i] : 0xA0 + i);
    return u;
}

std::vector<uint8_t> Report(const protocol::UnitInfo& record) {
    std::vector<uint8_t> payload(protocol::UnitInfo::kSize);
    record.Encode(payload.data(), protocol::AddressOrder::Network);
    return Reply('0', 0, payload);
}

std::vector<uint8_t> Report(std::array<uint8_t, 3> identity, const char* ip,
                            const std::string& name, uint8_t idCode) {
    return Report(ReportRecord(identity, ip, name, idCode));
}

// The cascade must fit in the first 16 bytes, since later fields are written over anything beyond.
std::vector<uint8_t> StatusPayload(uint8_t channelBits, uint8_t unitId,
                                   std::vector<uint8_t> cascade, std::array<int32_t, 8> delays,
                                   std::array<uint8_t, 8> powerUp) {
    std::vector<uint8_t> p(76);
    std::copy(cascade.begin(), cascade.end(), p.begin());
    p[16] = channelBits;
    p[19] = unitId;
    for (size_t i = 0; i < delays.size(); ++i) {
        const auto v = static_cast<uint32_t>(delays[i]);
        // Each delay has a 6-byte slot from byte 20, with its value in the last four bytes, low
        // byte first. Delay 1 set to 1000 (0x3E8) puts E8 03 00 00 in bytes 28 to 31; the last
        // slot ends at 67, just before the power-up bytes.
        for (size_t b = 0; b < 4; ++b) p[20 + 6 * i + 2 + b] = static_cast<uint8_t>(v >> (8 * b));
        p[68 + i] = powerUp[i];
    }
    return p;
}

uint32_t HostAddress(const char* dotted) {
    return Address(dotted).Value();
}

protocol::Ipv4Address Address(const char* dotted) {
    return protocol::ResolveAddress(dotted);
}

protocol::Endpoint From(const char* ip, int port) {
    return {protocol::ResolveAddress(ip), static_cast<uint16_t>(port)};
}

protocol::LocalInterfaces FakeInterfaces::Read() {
    ++reads;
    protocol::LocalInterfaces interfaces;
    for (uint32_t a : own) interfaces.AddOwn(protocol::Ipv4Address(a));
    for (uint32_t a : broadcasts) interfaces.AddBroadcast(protocol::Ipv4Address(a));
    for (protocol::InterfaceIndex i : broadcastInterfaces) interfaces.AddBroadcastInterface(i);
    return interfaces;
}

// Static because it initialises a member: the interfaces are filled before the core, declared
// after them, is built.
FakeInterfaces PanelHarness::DefaultInterfaces() {
    FakeInterfaces interfaces;
    interfaces.own = {HostAddress("127.0.0.1"), HostAddress(kOwnAddress)};
    interfaces.broadcasts = {HostAddress(kOwnBroadcast)};
    interfaces.broadcastInterfaces = {kOwnInterface};
    return interfaces;
}

PanelHarness::PanelHarness() {
    for (auto& d : view.delays) d = "0";
}

void PanelHarness::Feed(const std::vector<uint8_t>& datagram, const char* from, int port,
                        protocol::InterfaceIndex arrival) {
    Queue(datagram, from, port, arrival);
    Drain();
}

void PanelHarness::Queue(const std::vector<uint8_t>& datagram, const char* from, int port,
                         protocol::InterfaceIndex arrival) {
    core.Inbox().OnDatagram(datagram, From(from, port), arrival);
}

void PanelHarness::Ticks(int count) {
    if (inTick) {
        ADD_FAILURE() << "a tick from inside the tick's own handler: the timer would not fire";
        return;
    }
    for (int i = 0; i < count; ++i) {
        inTick = true;
        core.OnTimer();
        // Cleared before the queued messages run, so a hook inside one of them may call Ticks()
        // again, as timers go on firing under a modal opened from the event loop.
        inTick = false;
        RunQueuedMessages();
    }
}

void PanelHarness::RunQueuedMessages() {
    while (!view.laterMessages.empty() || !view.later.empty()) {
        if (!view.laterMessages.empty()) {
            const auto message = view.laterMessages.front();
            view.laterMessages.erase(view.laterMessages.begin());
            view.ShowMessage(message.first, message.second);
            continue;
        }
        const auto action = std::move(view.later.front());
        view.later.erase(view.later.begin());
        action();
    }
}

void PanelHarness::Connect(const char* from) {
    Feed(Reply('A', 1, {}), from);
}

// The click carries no row, so the selection has to be set first.
void PanelHarness::Select(int row) {
    view.selectedRow = row;
    core.OnUnitListClick();
}

}  // namespace quarventa::panel::testing

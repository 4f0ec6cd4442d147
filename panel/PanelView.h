#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DeviceEdit.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"

namespace quarventa::panel {

inline constexpr int kUnitColumnCount = 5;

// The five texts of one unit list row: MAC, IP address, ID code, name, version.
using UnitRowTexts = std::array<std::string_view, kUnitColumnCount>;

// What the device information dialog edits and shows.
using DeviceSettings = engine::DeviceSettings;
using DeviceInfoShown = engine::DeviceInfoShown;

// The channel names dialog's eight edits as text, channel 1 first; an empty one keeps its name.
using ChannelNameTexts = std::array<std::string, protocol::kChannelCount>;

// What the core reads and writes in the main window. Texts of the list and the captions cross
// as bytes, names as the units' bytes as they stand (the window shows them as NameText does);
// the dialogs take and give text, the panel alone turns it into name bytes. Channels are 1..8,
// delay edits 0..7, list rows from 0 and columns 0..4.
class PanelView {
  public:
    virtual ~PanelView() = default;

    virtual bool IsChannelChecked(int channel) const = 0;
    virtual void SetChannelChecked(int channel, bool checked) = 0;
    virtual void SetChannelCaption(int channel, std::string_view name) = 0;

    // 1 = lit, 0 = dark
    virtual void SetConnectionLampState(int state) = 0;
    // Why there is no connection, in a line beside it and as the lamp's tooltip: a CONNECT
    // unanswered or refused, a connected unit fallen silent. Empty: nothing to say.
    virtual void SetConnectionNotice(std::string_view text) = 0;
    // Something arrived: lit until the lamp's own timer finds the line quiet.
    virtual void LightActivityLamp() = 0;

    virtual void SetUnitIdText(std::string_view text) = 0;
    virtual void SetConnectIdsText(std::string_view text) = 0;

    virtual std::string DelayText(int index) const = 0;
    virtual void SetDelayText(int index, std::string_view text) = 0;

    virtual bool IsPowerUpChecked(int channel) const = 0;
    virtual void SetPowerUpChecked(int channel, bool checked) = 0;

    virtual void ClearUnitRows() = 0;
    virtual void AppendUnitRow(const UnitRowTexts& texts) = 0;
    virtual void SetUnitRow(int row, const UnitRowTexts& texts) = 0;
    virtual void SetUnitCell(int row, int column, std::string_view text) = 0;
    // A unit not heard for a while: its row drawn muted, with a note saying since when; stale
    // false draws it as usual again. A row added or rewritten keeps what it was last told.
    virtual void SetUnitRowStale(int row, bool stale, std::string_view note) = 0;
    // -1 when no row is selected
    virtual int SelectedUnitRow() const = 0;
    virtual int UnitRowCount() const = 0;
    virtual std::string UnitCellText(int row, int column) const = 0;

    // 0.0.0.0 when the fields are blank.
    virtual protocol::Ipv4Address IpAddress() const = 0;
    virtual void SetIpAddress(protocol::Ipv4Address address) = 0;
    // Dotted text, or empty when all four fields are blank.
    virtual std::string IpText() const = 0;

    // Modal; timers and datagrams go on being handled while they run. OK gives the fields as
    // the operator left them, anything else nothing.
    virtual std::optional<DeviceSettings> RunDeviceInfoDialog(const DeviceInfoShown& shown) = 0;
    virtual std::optional<ChannelNameTexts> RunChannelNamesDialog(
        const ChannelNameTexts& names) = 0;
    virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
    // The same message, opened from the event loop once the current handler has returned. A
    // timer does not fire again while its own handler runs, so a modal message opened inside
    // the tick would hold up every tick until the operator closed it.
    virtual void ShowMessageLater(std::string_view text, std::string_view caption) = 0;
    // The system message box "参数超过范围,最大5分钟!" with the default caption and OK only.
    virtual void ShowDelayRangeMessage() = 0;
};

}  // namespace quarventa::panel

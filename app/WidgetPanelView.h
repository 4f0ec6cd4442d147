#pragma once

#include <memory>

#include "PanelWidgets.h"
#include "panel/PanelView.h"

class QWidget;

namespace quarventa::dialogs {
class DeviceInfoDialog;
}

namespace quarventa::app {

// The panel core's view of the main window: reads and writes the widgets, runs the dialogs.
// Names arrive as bytes and are shown as the panel decodes them; the bytes themselves are kept
// beside each list cell so that what the core reads back is exactly what it wrote. The dialogs
// trade text, UTF-8 on the core's side.
class WidgetPanelView : public panel::PanelView {
  public:
    WidgetPanelView(QWidget* window, const PanelWidgets& widgets);
    ~WidgetPanelView() override;

    bool IsChannelChecked(int channel) const override;
    void SetChannelChecked(int channel, bool checked) override;
    void SetChannelCaption(int channel, std::string_view name) override;
    void SetConnectionLampState(int state) override;
    void LightActivityLamp() override;
    void SetUnitIdText(std::string_view text) override;
    void SetConnectIdsText(std::string_view text) override;
    void SetConnectionNotice(std::string_view text) override;
    std::string DelayText(int index) const override;
    void SetDelayText(int index, std::string_view text) override;
    bool IsPowerUpChecked(int channel) const override;
    void SetPowerUpChecked(int channel, bool checked) override;
    void ClearUnitRows() override;
    void AppendUnitRow(const panel::UnitRowTexts& texts) override;
    void SetUnitRow(int row, const panel::UnitRowTexts& texts) override;
    void SetUnitCell(int row, int column, std::string_view text) override;
    void SetUnitRowStale(int row, bool stale, std::string_view note) override;
    int SelectedUnitRow() const override;
    int UnitRowCount() const override;
    std::string UnitCellText(int row, int column) const override;
    protocol::Ipv4Address IpAddress() const override;
    void SetIpAddress(protocol::Ipv4Address address) override;
    std::string IpText() const override;
    std::optional<panel::DeviceSettings> RunDeviceInfoDialog(
        const panel::DeviceInfoShown& shown) override;
    std::optional<panel::ChannelNameTexts> RunChannelNamesDialog(
        const panel::ChannelNameTexts& names) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;
    void ShowMessageLater(std::string_view text, std::string_view caption) override;
    void ShowDelayRangeMessage() override;

  private:
    QWidget* m_window;
    PanelWidgets m_widgets;
    // Built at the first edit (not at start-up, where it would only cost time and memory) and
    // run again for every edit after.
    std::unique_ptr<dialogs::DeviceInfoDialog> m_deviceInfoDialog;
};

}  // namespace quarventa::app

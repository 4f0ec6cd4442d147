#include "WidgetPanelView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "controls/WireTextCodec.h"
#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SystemMessage.h"

namespace quarventa::app {

namespace {

constexpr int kBytesRole = Qt::UserRole;
// The list's text on its light grey, muted: a unit not heard for a while.
const QColor kStaleText(128, 128, 128);

QString Text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QTableWidgetItem* MakeCell(std::string_view bytes) {
    auto* item = new QTableWidgetItem(controls::DecodeWireText(bytes));
    item->setData(kBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

WidgetPanelView::WidgetPanelView(QWidget* window, const PanelWidgets& widgets)
    : m_window(window),
      m_widgets(widgets),
      m_deviceInfoDialog(std::make_unique<dialogs::DeviceInfoDialog>(window)) {}

WidgetPanelView::~WidgetPanelView() = default;

bool WidgetPanelView::IsChannelChecked(int channel) const {
    return m_widgets.channelButtons[channel - 1]->IsChecked() != 0;
}

void WidgetPanelView::SetChannelChecked(int channel, bool checked) {
    m_widgets.channelButtons[channel - 1]->SetChecked(checked ? 1 : 0);
}

void WidgetPanelView::SetChannelCaption(int channel, std::string_view name) {
    m_widgets.channelButtons[channel - 1]->setText(controls::DecodeWireText(name));
}

void WidgetPanelView::SetConnectionLampState(int state) {
    m_widgets.connectionLamp->SetState(state);
}

void WidgetPanelView::LightActivityLamp() {
    m_widgets.activityLamp->ShowActivity();
}

void WidgetPanelView::SetUnitIdText(std::string_view text) {
    m_widgets.unitIdEdit->setText(Text(text));
}

void WidgetPanelView::SetConnectIdsText(std::string_view text) {
    m_widgets.connectIdsEdit->setText(Text(text));
}

std::string WidgetPanelView::DelayText(int index) const {
    return m_widgets.delayEdits[index]->text().toStdString();
}

void WidgetPanelView::SetDelayText(int index, std::string_view text) {
    m_widgets.delayEdits[index]->setText(Text(text));
}

bool WidgetPanelView::IsPowerUpChecked(int channel) const {
    return m_widgets.powerUpChecks[channel - 1]->isChecked();
}

void WidgetPanelView::SetPowerUpChecked(int channel, bool checked) {
    m_widgets.powerUpChecks[channel - 1]->setChecked(checked);
}

void WidgetPanelView::ClearUnitRows() {
    m_widgets.unitList->setRowCount(0);
}

void WidgetPanelView::AppendUnitRow(const panel::UnitRowTexts& texts) {
    const int row = m_widgets.unitList->rowCount();
    m_widgets.unitList->insertRow(row);
    SetUnitRow(row, texts);
}

void WidgetPanelView::SetUnitRow(int row, const panel::UnitRowTexts& texts) {
    for (int column = 0; column < panel::kUnitColumnCount; ++column) {
        SetUnitCell(row, column, texts[column]);
    }
}

void WidgetPanelView::SetUnitCell(int row, int column, std::string_view text) {
    if (row < 0 || row >= m_widgets.unitList->rowCount()) return;
    // A unit answers every 550 ms with what it said before: leave an unchanged cell alone
    // rather than repaint the list for nothing.
    const QTableWidgetItem* current = m_widgets.unitList->item(row, column);
    if (current && current->data(kBytesRole).toByteArray() ==
                       QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()))) {
        return;
    }
    QTableWidgetItem* cell = MakeCell(text);
    if (current) {
        // A rewritten cell keeps its row's look until the core says otherwise.
        cell->setData(Qt::ForegroundRole, current->data(Qt::ForegroundRole));
        cell->setToolTip(current->toolTip());
    }
    m_widgets.unitList->setItem(row, column, cell);
}

void WidgetPanelView::SetUnitRowStale(int row, bool stale, std::string_view note) {
    if (row < 0 || row >= m_widgets.unitList->rowCount()) return;
    const QVariant foreground = stale ? QVariant(QBrush(kStaleText)) : QVariant();
    const QString toolTip = stale ? Text(note) : QString();
    for (int column = 0; column < panel::kUnitColumnCount; ++column) {
        QTableWidgetItem* cell = m_widgets.unitList->item(row, column);
        if (cell) {
            cell->setData(Qt::ForegroundRole, foreground);
            cell->setToolTip(toolTip);
        }
    }
}

int WidgetPanelView::SelectedUnitRow() const {
    const auto rows = m_widgets.unitList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int WidgetPanelView::UnitRowCount() const {
    return m_widgets.unitList->rowCount();
}

std::string WidgetPanelView::UnitCellText(int row, int column) const {
    const QTableWidgetItem* item = m_widgets.unitList->item(row, column);
    return item ? item->data(kBytesRole).toByteArray().toStdString() : std::string();
}

protocol::Ipv4Address WidgetPanelView::IpAddress() const {
    return protocol::Ipv4Address(m_widgets.ipControl->GetAddress());
}

void WidgetPanelView::SetIpAddress(protocol::Ipv4Address address) {
    m_widgets.ipControl->SetAddress(address.Value());
}

std::string WidgetPanelView::IpText() const {
    return m_widgets.ipControl->WindowText().toStdString();
}

int WidgetPanelView::RunDeviceInfoDialog(protocol::UnitInfo& slot) {
    return m_deviceInfoDialog->EditUnit(&slot);
}

int WidgetPanelView::RunChannelNamesDialog(protocol::ChannelNames& names) {
    dialogs::ChannelNamesDialog dialog(m_window);
    return dialog.EditNames(&names);
}

void WidgetPanelView::ShowMessage(std::string_view text, std::string_view caption) {
    dialogs::ShowMessage(Text(text), Text(caption), m_window);
}

void WidgetPanelView::ShowMessageLater(std::string_view text, std::string_view caption) {
    const QPointer<QWidget> window = m_window;
    QMetaObject::invokeMethod(
        m_window,
        [window, text = Text(text), caption = Text(caption)] {
            // Not over a window that has closed in the meantime.
            if (window && window->isVisible()) {
                dialogs::ShowMessage(text, caption, window);
            }
        },
        Qt::QueuedConnection);
}

void WidgetPanelView::ShowDelayRangeMessage() {
    dialogs::ShowSystemMessage(QString::fromUtf8("参数超过范围,最大5分钟!"), m_window);
}

}  // namespace quarventa::app

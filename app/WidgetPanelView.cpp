#include "WidgetPanelView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SystemMessage.h"
#include "engine/NameText.h"
#include "protocol/OutputSettings.h"

namespace quarventa::app {

namespace {

// Item data under which a cell keeps its undecoded bytes. Reading the displayed text instead could
// lose bytes that have no exact decoded form.
constexpr int kBytesRole = Qt::UserRole;
// The list's text on its light grey, muted: a unit not heard for a while.
const QColor kStaleText(128, 128, 128);

// The length is passed explicitly because a string_view need not end in a zero byte.
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A name's bytes as the panel shows them.
QString NameShown(std::string_view bytes) {
    return Text(engine::NameText(bytes));
}

// The caller owns the new item until it gives it to the table with setItem.
QTableWidgetItem* MakeCell(std::string_view bytes) {
    auto* item = new QTableWidgetItem(NameShown(bytes));
    item->setData(kBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

WidgetPanelView::WidgetPanelView(QWidget* window, const PanelWidgets& widgets)
    : m_window(window), m_widgets(widgets) {}

// Defined here, where DeviceInfoDialog is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
WidgetPanelView::~WidgetPanelView() = default;

// Channels are numbered from 1, and ChannelSlot turns the number into the array index, so channel
// 1 is the button at index 0.
bool WidgetPanelView::IsChannelChecked(int channel) const {
    return m_widgets.channelButtons[protocol::ChannelSlot(channel)]->IsChecked();
}

void WidgetPanelView::SetChannelChecked(int channel, bool checked) {
    m_widgets.channelButtons[protocol::ChannelSlot(channel)]->SetChecked(checked);
}

void WidgetPanelView::SetChannelCaption(int channel, std::string_view name) {
    m_widgets.channelButtons[protocol::ChannelSlot(channel)]->setText(NameShown(name));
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

void WidgetPanelView::SetConnectionNotice(std::string_view text) {
    const QString shown = Text(text);
    m_widgets.connectionNotice->setText(shown);
    m_widgets.connectionLamp->setToolTip(shown);
}

// Returns the field as typed, without parsing or a range check. The index is used as it is, from
// 0, unlike the channel numbers that go through ChannelSlot.
std::string WidgetPanelView::DelayText(int index) const {
    return m_widgets.delayEdits[static_cast<size_t>(index)]->text().toStdString();
}

void WidgetPanelView::SetDelayText(int index, std::string_view text) {
    m_widgets.delayEdits[static_cast<size_t>(index)]->setText(Text(text));
}

bool WidgetPanelView::IsPowerUpChecked(int channel) const {
    return m_widgets.powerUpChecks[protocol::ChannelSlot(channel)]->isChecked();
}

void WidgetPanelView::SetPowerUpChecked(int channel, bool checked) {
    m_widgets.powerUpChecks[protocol::ChannelSlot(channel)]->setChecked(checked);
}

void WidgetPanelView::ClearUnitRows() {
    m_widgets.unitList->setRowCount(0);
}

void WidgetPanelView::AppendUnitRow(const panel::UnitRowTexts& texts) {
    const int row = m_widgets.unitList->rowCount();
    // The row has to exist before it is filled, because SetUnitCell ignores a row outside the
    // table.
    m_widgets.unitList->insertRow(row);
    SetUnitRow(row, texts);
}

void WidgetPanelView::SetUnitRow(int row, const panel::UnitRowTexts& texts) {
    for (int column = 0; column < panel::kUnitColumnCount; ++column) {
        SetUnitCell(row, column, texts[static_cast<size_t>(column)]);
    }
}

void WidgetPanelView::SetUnitCell(int row, int column, std::string_view text) {
    if (row < 0 || row >= m_widgets.unitList->rowCount()) return;
    // A unit answers every 550 ms with what it said before: leave an unchanged cell alone
    // rather than repaint the list for nothing.
    const QTableWidgetItem* current = m_widgets.unitList->item(row, column);
    // Compares bytes, not shown text, so two values that merely look alike still count as a
    // change. fromRawData copies nothing; the wrapper borrows the caller's text and must not
    // outlive this comparison.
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
    // The table takes ownership of the cell and deletes the item it replaces, so current is
    // dangling from here on; its colour and tooltip have to be copied before this.
    m_widgets.unitList->setItem(row, column, cell);
}

// Changes only the look of the row, so the bytes that SetUnitCell compares stay as they were. A
// row outside the table is ignored.
void WidgetPanelView::SetUnitRowStale(int row, bool stale, std::string_view note) {
    if (row < 0 || row >= m_widgets.unitList->rowCount()) return;
    // An empty variant removes the cell's own colour, which puts it back to the list's default
    // instead of fixing it to some particular one.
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

// Gives the first selected row, or -1 when there is none. selectedRows counts a row only when all
// its columns are selected.
int WidgetPanelView::SelectedUnitRow() const {
    const auto rows = m_widgets.unitList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int WidgetPanelView::UnitRowCount() const {
    return m_widgets.unitList->rowCount();
}

// A cell that was never filled has no item and reads as an empty string, the same as a cell
// holding no bytes.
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

std::optional<panel::DeviceSettings> WidgetPanelView::RunDeviceInfoDialog(
    const panel::DeviceInfoShown& shown) {
    // Filled by position, so the order must follow the members of DeviceFields.
    dialogs::DeviceFields fields{Text(shown.settings.name),
                                 shown.settings.ipAddress.Value(),
                                 shown.settings.subnetMask.Value(),
                                 shown.settings.gateway.Value(),
                                 Text(shown.mac),
                                 Text(shown.version)};
    // Created on the first call and reused by later ones; the values come from fields on each run,
    // not from the constructor.
    if (!m_deviceInfoDialog) {
        m_deviceInfoDialog = std::make_unique<dialogs::DeviceInfoDialog>(m_window);
    }
    if (m_deviceInfoDialog->EditUnit(&fields) != dialogs::SkinDialog::kIdOk) {
        return std::nullopt;
    }
    // The MAC and version were passed for display only and are not part of the result.
    return panel::DeviceSettings{Utf8(fields.name), protocol::Ipv4Address(fields.ipAddress),
                                 protocol::Ipv4Address(fields.subnetMask),
                                 protocol::Ipv4Address(fields.gateway)};
}

// Works on a copy of the names, so cancelling leaves the caller's untouched. The dialog is local
// and built anew for each run, unlike the device dialog.
std::optional<panel::ChannelNameTexts> WidgetPanelView::RunChannelNamesDialog(
    const panel::ChannelNameTexts& names) {
    dialogs::ChannelNamesDialog::Names texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = Text(names[i]);
    }
    dialogs::ChannelNamesDialog dialog(m_window);
    if (dialog.EditNames(&texts) != dialogs::SkinDialog::kIdOk) {
        return std::nullopt;
    }
    panel::ChannelNameTexts edited;
    for (size_t i = 0; i < edited.size(); ++i) {
        edited[i] = Utf8(texts[i]);
    }
    return edited;
}

void WidgetPanelView::ShowMessage(std::string_view text, std::string_view caption) {
    dialogs::ShowMessage(Text(text), Text(caption), m_window);
}

// Returns at once; the message opens when the event loop gets to the queued call. Until then the
// window may be destroyed, in which case Qt drops the call because m_window is its context object.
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

// The text tells the user that the value is out of range and that the maximum is 5 minutes, which
// is the 300 s upper limit on delays.
void WidgetPanelView::ShowDelayRangeMessage() {
    dialogs::ShowSystemMessage(QString::fromUtf8("参数超过范围,最大5分钟!"), m_window);
}

}  // namespace quarventa::app

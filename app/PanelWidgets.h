#pragma once

#include <array>
#include <map>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace quarventa::controls {
class IpAddressControl;
class SkinButton;
class StatusLamp;
class UpDownControl;
}  // namespace quarventa::controls

namespace quarventa::app {

// The main window's controls, built from the template onto the client surface. Channel-indexed
// arrays hold channel 1 at index 0.
struct PanelWidgets {
    controls::IpAddressControl* ipControl = nullptr;
    controls::SkinButton* connectButton = nullptr;
    std::array<controls::SkinButton*, 8> channelButtons{};
    std::array<QLineEdit*, 8> delayEdits{};
    std::array<controls::UpDownControl*, 8> delaySpins{};
    controls::SkinButton* submitDelaysButton = nullptr;
    controls::StatusLamp* connectionLamp = nullptr;
    QTableWidget* unitList = nullptr;
    controls::StatusLamp* activityLamp = nullptr;
    QLineEdit* unitIdEdit = nullptr;
    QLineEdit* connectIdsEdit = nullptr;
    // Not in the template: a line in the room it leaves under the connect IDs.
    QLabel* connectionNotice = nullptr;
    std::array<QLabel*, 8> channelLabels{};
    std::array<QCheckBox*, 8> powerUpChecks{};
    controls::SkinButton* submitPowerUpButton = nullptr;
    controls::SkinButton* editButton = nullptr;
    // Every control by its ID, in template order.
    std::map<int, QWidget*> byId;

    // Builds all controls of the template on surface, at their positions, with their run-time
    // texts, in tab order. The owner-drawn ones stop repainting while *windowClosing is set.
    static PanelWidgets Build(QWidget* surface, const bool* windowClosing);
};

}  // namespace quarventa::app

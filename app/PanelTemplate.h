#pragma once

#include <span>

#include <QRect>

namespace quarventa::app {

// Control IDs of the main window, as the rest of the program names them.
namespace id {
inline constexpr int kIpControl = 1010;
inline constexpr int kConnect = 1014;
inline constexpr int kChannelButtons[8] = {1018, 1019, 1020, 1021, 1022, 1029, 1030, 1031};
inline constexpr int kFirstDelayEdit = 1221;
inline constexpr int kFirstSpin = 1213;
inline constexpr int kSubmitDelays = 1161;
inline constexpr int kIpLabel = 1269;
inline constexpr int kConnectionLamp = 1141;
inline constexpr int kUnitList = 1171;
inline constexpr int kActivityLamp = 1173;
inline constexpr int kDelayGroup = 1257;
inline constexpr int kUnitIdLabel = 1268;
inline constexpr int kUnitId = 1245;
inline constexpr int kConnectIds = 1247;
inline constexpr int kConnectIdLabel = 1270;
inline constexpr int kFirstChannelLabel = 1260;
inline constexpr int kFirstPowerUpCheck = 1248;
inline constexpr int kChannelGroup = 1258;
inline constexpr int kSubmitPowerUp = 1163;
inline constexpr int kPowerUpGroup = 1256;
inline constexpr int kEditNames = 1164;
}  // namespace id

enum class ControlKind {
    IpAddress,
    SkinButton,
    DelayEdit,
    Spin,
    Label,
    RightLabel,
    Lamp,
    UnitList,
    GroupBox,
    ReadOnlyEdit,
    CheckBox,
};

// One control of the main window: where it sits in dialog units and what it says at run time.
struct ControlEntry {
    int id;
    ControlKind kind;
    QRect units;  // position and size in dialog units
    const char* text;
};

// The window's controls in their order, which is also the tab order.
std::span<const ControlEntry> PanelControls();

}  // namespace quarventa::app

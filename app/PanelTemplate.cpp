/*
 * Holds the main window's layout as a constant table, one entry for each control, in dialog units.
 * PanelWidgets::Build walks it through PanelControls, creates a widget for each entry, converts
 * its rectangle to pixels and files the widget under its ID. Entry order therefore decides both
 * creation order and tab order.
 */
#include "PanelTemplate.h"

#include <array>

namespace quarventa::app {

namespace {

using K = ControlKind;

// IDs must be unique, since Build keys its map by them. Delay edits, spins, channel labels and
// power-up check boxes are found as first ID plus channel index, so each run must stay
// consecutive: channel 3 uses 1223, 1215, 1262 and 1250. The channel buttons have a gap after 1022
// and are listed singly in id::kChannelButtons. A looked-up entry's kind must match the class
// Build casts it to. Keep the 56 in step: a missing entry would leave a zeroed one at the end.
constexpr std::array<ControlEntry, 56> kControls = {{
    {1010, K::IpAddress, {435, 85, 100, 20}, ""},
    {1014, K::SkinButton, {535, 85, 45, 20}, "CONNECT"},
    {1018, K::SkinButton, {50, 185, 60, 20}, "CH1"},
    {1019, K::SkinButton, {120, 185, 60, 20}, "CH2"},
    {1020, K::SkinButton, {190, 185, 60, 20}, "CH3"},
    {1021, K::SkinButton, {260, 185, 60, 20}, "CH4"},
    {1022, K::SkinButton, {330, 185, 60, 20}, "CH5"},
    {1029, K::SkinButton, {400, 185, 60, 20}, "CH6"},
    {1030, K::SkinButton, {470, 185, 60, 20}, "CH7"},
    {1031, K::SkinButton, {540, 185, 60, 20}, "CH8"},
    {1221, K::DelayEdit, {85, 321, 35, 20}, "0"},
    {1213, K::Spin, {120, 321, 11, 20}, ""},
    {1222, K::DelayEdit, {155, 321, 35, 20}, "0"},
    {1214, K::Spin, {190, 321, 11, 20}, ""},
    {1223, K::DelayEdit, {225, 321, 35, 20}, "0"},
    {1215, K::Spin, {260, 321, 11, 20}, ""},
    {1224, K::DelayEdit, {295, 321, 35, 20}, "0"},
    {1216, K::Spin, {330, 321, 11, 20}, ""},
    {1225, K::DelayEdit, {365, 321, 35, 20}, "0"},
    {1217, K::Spin, {400, 321, 11, 20}, ""},
    {1226, K::DelayEdit, {435, 321, 35, 20}, "0"},
    {1218, K::Spin, {470, 321, 11, 20}, ""},
    {1227, K::DelayEdit, {505, 321, 35, 20}, "0"},
    {1219, K::Spin, {540, 321, 11, 20}, ""},
    {1228, K::DelayEdit, {575, 321, 35, 20}, "0"},
    {1220, K::Spin, {610, 321, 11, 20}, ""},
    {1161, K::SkinButton, {630, 321, 35, 20}, "Submit"},
    {1269, K::Label, {385, 89, 35, 8}, "IP addr:"},
    {1141, K::Lamp, {581, 85, 7, 20}, ""},
    {1171, K::UnitList, {20, 65, 355, 95}, ""},
    {1173, K::Lamp, {260, 400, 10, 8}, ""},
    {1257, K::GroupBox, {20, 281, 655, 75}, "Time settings for each output(Unit:second)"},
    {1268, K::RightLabel, {595, 90, 39, 8}, "UNIT ID:"},
    {1245, K::ReadOnlyEdit, {641, 85, 24, 20}, ""},
    {1247, K::ReadOnlyEdit, {435, 121, 230, 20}, ""},
    {1270, K::Label, {385, 125, 45, 8}, "Connect ID:"},
    {1260, K::Label, {70, 300, 21, 8}, "CH1"},
    {1261, K::Label, {140, 300, 21, 8}, "CH2"},
    {1262, K::Label, {210, 300, 21, 8}, "CH3"},
    {1263, K::Label, {280, 300, 21, 8}, "CH4"},
    {1264, K::Label, {350, 300, 21, 8}, "CH5"},
    {1265, K::Label, {420, 300, 21, 8}, "CH6"},
    {1266, K::Label, {490, 300, 21, 8}, "CH7"},
    {1267, K::Label, {560, 300, 61, 8}, "CH8"},
    {1248, K::CheckBox, {75, 247, 16, 14}, "1"},
    {1251, K::CheckBox, {280, 247, 16, 14}, "4"},
    {1250, K::CheckBox, {215, 247, 16, 14}, "3"},
    {1249, K::CheckBox, {140, 247, 16, 14}, "2"},
    {1252, K::CheckBox, {350, 247, 16, 14}, "5"},
    {1253, K::CheckBox, {420, 247, 16, 14}, "6"},
    {1254, K::CheckBox, {490, 247, 16, 14}, "7"},
    {1255, K::CheckBox, {560, 247, 16, 14}, "8"},
    {1258, K::GroupBox, {20, 170, 655, 45}, "Channel testing"},
    {1163, K::SkinButton, {630, 241, 35, 20}, "Submit"},
    {1256, K::GroupBox, {20, 225, 655, 45}, "Settings for output when powered up"},
    {1164, K::SkinButton, {630, 185, 35, 20}, "Edit"},
}};

}  // namespace

// The span views static storage, so it and the text pointers in it stay valid for the whole run.
std::span<const ControlEntry> PanelControls() {
    return kControls;
}

}  // namespace quarventa::app

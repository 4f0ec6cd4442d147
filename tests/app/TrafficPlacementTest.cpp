#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/TrafficPlacement.h"

namespace {

using quarventa::app::TrafficPlacement;

const QRect kScreen(0, 0, 1920, 1080);
const QSize kWanted(800, 900);

struct PlaceCase {
    const char* what;
    QRect main;
    std::optional<QRect> saved;
    QRect expected;
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, BesideTheMainWindowOrWhereItWasLeft) {
    const PlaceCase& c = GetParam();
    const QRect placed = TrafficPlacement::Choose(c.main, kWanted, {kScreen}, c.saved);
    EXPECT_EQ(placed, c.expected);
    if (!c.saved && c.what != std::string("noRoom")) {
        EXPECT_FALSE(placed.intersects(c.main));
        EXPECT_TRUE(kScreen.contains(placed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        // Room on the right: level with the main window's top.
        PlaceCase{"right", QRect(0, 40, 1060, 680), std::nullopt, QRect(1060, 40, 800, 900)},
        // More room on the left than on the right.
        PlaceCase{"left", QRect(860, 100, 1060, 680), std::nullopt, QRect(60, 100, 800, 900)},
        // Too narrow on either side: below, and no taller than the room there.
        PlaceCase{"below", QRect(310, 0, 1300, 680), std::nullopt, QRect(310, 680, 800, 400)},
        // The window takes the whole screen: at its right, as little over it as can be.
        PlaceCase{"noRoom", QRect(0, 0, 1920, 1080), std::nullopt, QRect(1120, 0, 800, 900)},
        PlaceCase{"saved", QRect(0, 40, 1060, 680), QRect(300, 200, 640, 480),
                  QRect(300, 200, 640, 480)},
        // Left on a screen that is gone: beside the main window again.
        PlaceCase{"savedOffScreen", QRect(0, 40, 1060, 680), QRect(2500, 200, 640, 480),
                  QRect(1060, 40, 800, 900)}),
    [](const auto& row) { return std::string(row.param.what); });

TEST(TrafficPlacementFile, KeepsTheFrameBesideTheParameterFileAndNothingWhenThereIsNoPlace) {
    QTemporaryDir dir;
    const TrafficPlacement placement(dir.path() + '/');
    EXPECT_FALSE(placement.Saved().has_value());
    ASSERT_TRUE(placement.Save(QRect(10, 20, 640, 480)));
    EXPECT_EQ(TrafficPlacement(dir.path() + '/').Saved(), QRect(10, 20, 640, 480));
    EXPECT_EQ(placement.FilePath(), dir.path() + QStringLiteral("/TrafficWindow.ini"));

    // A file that holds no frame, as a hand-edited or cut one might: as if none was saved.
    QFile file(placement.FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[traffic]\ngeometry=garbage\n");
    file.close();
    EXPECT_FALSE(placement.Saved().has_value());

    const TrafficPlacement nowhere{QString()};
    EXPECT_FALSE(nowhere.Save(QRect(10, 20, 640, 480)));
    EXPECT_FALSE(nowhere.Saved().has_value());
}

}  // namespace

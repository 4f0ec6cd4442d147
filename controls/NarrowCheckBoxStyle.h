#pragma once

#include <QProxyStyle>

namespace quarventa::controls {

// The platform's style with a gap of three pixels between a check box's indicator and its
// caption, for boxes too narrow for the style's own spacing. Given to each such box with
// QWidget::setStyle: a style sheet drew the same, but made Qt parse its rules and wrap the
// style for every box, half a megabyte and a few milliseconds of the window's start.
class NarrowCheckBoxStyle : public QProxyStyle {
  public:
    static constexpr int kCaptionGap = 3;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

}  // namespace quarventa::controls

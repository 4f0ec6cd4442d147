/*
 * Replaces a single metric, the check box's label spacing, and passes other queries on to the
 * proxied style.
 */
#include "NarrowCheckBoxStyle.h"

namespace quarventa::controls {

int NarrowCheckBoxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const {
    if (metric == PM_CheckBoxLabelSpacing) {
        return kCaptionGap;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace quarventa::controls

#pragma once

#include "SkinDialog.h"

namespace quarventa::dialogs {

// Product title, version and the application icon, with a standard OK button.
class AboutDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{378, 141};

    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace quarventa::dialogs

#pragma once

#include "SkinDialog.h"

#include <QString>

#include <array>

class QLineEdit;

namespace quarventa::dialogs {

// Renames the eight channels.
class ChannelNamesDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{279, 302};
    static constexpr std::size_t kChannels = 8;
    using Names = std::array<QString, kChannels>;

    explicit ChannelNamesDialog(QWidget* parent = nullptr);

    // Shows the names, channel 1 first, and runs the dialog; OK writes the eight edits back as
    // they stand, empty ones too (an empty edit keeps its channel's name: the panel's rule), and
    // returns kIdOk. Cancel and the close button return kIdCancel, names untouched. Null names
    // show empty edits and store nothing.
    int EditNames(Names* names);

  protected:
    void OnInitDialog() override;
    QWidget* CloseButtonFollows() const override;

  private:
    void OnOk();

    controls::SkinButton* m_okButton = nullptr;
    controls::SkinButton* m_cancelButton = nullptr;
    std::array<QLineEdit*, kChannels> m_edits{};
    Names* m_names = nullptr;
};

}  // namespace quarventa::dialogs

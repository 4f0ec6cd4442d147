#pragma once

#include "SkinDialog.h"
#include "protocol/ChannelNames.h"

#include <array>
#include <string>

class QLineEdit;

namespace quarventa::dialogs {

// Renames the eight channels. An edit left empty keeps its channel's name.
class ChannelNamesDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{279, 302};
    static constexpr size_t kMaxNameBytes = 15;
    static constexpr int kChannels = 8;

    explicit ChannelNamesDialog(QWidget* parent = nullptr);

    // Shows the names of the block and runs the dialog; OK writes every non-empty edit into its
    // slot and returns kIdOk. Cancel and the close button return kIdCancel, block untouched.
    int EditNames(protocol::ChannelNames* names);

  protected:
    void OnInitDialog() override;
    QWidget* CloseButtonFollows() const override;

  private:
    void OnOk();

    controls::SkinButton* m_okButton = nullptr;
    controls::SkinButton* m_cancelButton = nullptr;
    std::array<QLineEdit*, kChannels> m_edits{};
    std::array<std::string, kChannels> m_shownNames;
    protocol::ChannelNames* m_names = nullptr;
};

}  // namespace quarventa::dialogs

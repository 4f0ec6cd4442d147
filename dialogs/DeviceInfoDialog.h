#pragma once

#include "SkinDialog.h"
#include "protocol/UnitInfo.h"

#include <string>

class QLabel;
class QLineEdit;

namespace quarventa::controls {
class IpAddressControl;
}

namespace quarventa::dialogs {

// Shows one unit's record and lets the operator change its name and network settings. One
// object serves every run; each run works on the slot it is given.
class DeviceInfoDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{495, 240};
    static constexpr size_t kMaxNameBytes = 31;

    explicit DeviceInfoDialog(QWidget* parent = nullptr);

    // Fills the fields from slot and runs the dialog. OK stores name and addresses into the slot
    // and returns kIdOk; anything else returns kIdCancel and leaves the slot as it was. A null
    // slot shows empty fields and stores nothing.
    int EditUnit(protocol::UnitInfo* slot);

  protected:
    void OnInitDialog() override;

  private:
    void ClearFields();
    void LoadFields(const protocol::UnitInfo& unit);
    void OnOk();

    controls::IpAddressControl* m_gateway = nullptr;
    controls::IpAddressControl* m_subnetMask = nullptr;
    controls::IpAddressControl* m_ipAddress = nullptr;
    controls::SkinButton* m_okButton = nullptr;
    controls::SkinButton* m_cancelButton = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_mac = nullptr;
    QLineEdit* m_version = nullptr;
    QLabel* m_ipLabel = nullptr;
    QLabel* m_maskLabel = nullptr;
    QLabel* m_gatewayLabel = nullptr;
    QLabel* m_macLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    protocol::UnitInfo* m_unit = nullptr;
    std::string m_shownName;
};

// The six MAC bytes as upper-case hex pairs joined by '-', byte 0 first.
QString FormatMac(const protocol::UnitInfo& unit);

}  // namespace quarventa::dialogs

#pragma once

#include "SkinDialog.h"

#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;

namespace quarventa::controls {
class IpAddressControl;
}

namespace quarventa::dialogs {

// One unit as the dialog shows it. Addresses in host order, first octet most significant.
struct DeviceFields {
    QString name;
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    QString mac;      // shown only
    QString version;  // shown only

    bool operator==(const DeviceFields&) const = default;
};

// Shows one unit's record and lets the operator change its name and network settings. One
// object serves every run; each run works on the fields it is given.
class DeviceInfoDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{495, 240};

    explicit DeviceInfoDialog(QWidget* parent = nullptr);

    // Shows unit and runs the dialog. OK stores the name and the addresses as the operator left
    // them into unit and returns kIdOk; anything else returns kIdCancel and leaves unit as it
    // was. A null unit shows empty fields and stores nothing.
    int EditUnit(DeviceFields* unit);

  protected:
    void OnInitDialog() override;

  private:
    void ClearFields();
    void LoadFields(const DeviceFields& unit);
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
    DeviceFields* m_unit = nullptr;
};

}  // namespace quarventa::dialogs

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "PanelView.h"
#include "engine/UnitRecord.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::panel {

enum UnitColumn {
    kMacColumn = 0,
    kIpColumn = 1,
    kIdCodeColumn = 2,
    kNameColumn = 3,
    kVersionColumn = 4
};

// The five texts of the row that shows one slot. The texts point into this object and into the
// slot, so both must outlive the use of Texts().
class UnitRow {
  public:
    explicit UnitRow(const protocol::UnitInfo& slot);
    UnitRow(const UnitRow&) = delete;
    UnitRow& operator=(const UnitRow&) = delete;

    const UnitRowTexts& Texts() const { return m_texts; }

  private:
    engine::MacTextBuffer m_mac{};
    char m_ip[protocol::Ipv4Address::kMaxDottedLength + 1] = {};
    char m_idCode[4] = {};
    UnitRowTexts m_texts;
};

}  // namespace quarventa::panel

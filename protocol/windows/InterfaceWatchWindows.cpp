// Changes from NotifyUnicastIpAddressChange, and a yes every few seconds besides: where that
// call reports nothing (Wine's may stay silent, and a link that goes down keeps its address), the
// interfaces are still read again now and then.
#include "protocol/InterfaceWatch.h"

#include "WindowsHeaders.h"

#include <atomic>
#include <chrono>

namespace quarventa::protocol {

namespace {

constexpr std::chrono::seconds kReadAgainAfter{3};

}  // namespace

struct InterfaceWatch::Notices {
    HANDLE notification = nullptr;
    // Set on the system's notification thread, taken by Changed.
    std::atomic<bool> changed{false};
    std::chrono::steady_clock::time_point lastYes = std::chrono::steady_clock::now();
};

namespace {

void CALLBACK OnAddressChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
    static_cast<std::atomic<bool>*>(context)->store(true, std::memory_order_release);
}

}  // namespace

InterfaceWatch::InterfaceWatch() : m_notices(std::make_unique<Notices>()) {
    if (NotifyUnicastIpAddressChange(AF_INET, OnAddressChange, &m_notices->changed, FALSE,
                                     &m_notices->notification) != NO_ERROR) {
        m_notices->notification = nullptr;
    }
}

InterfaceWatch::~InterfaceWatch() {
    // Returns once no callback runs any more.
    if (m_notices->notification != nullptr) {
        CancelMibChangeNotify2(m_notices->notification);
    }
}

bool InterfaceWatch::IsWatching() const {
    return m_notices->notification != nullptr;
}

bool InterfaceWatch::Changed() {
    const auto now = std::chrono::steady_clock::now();
    const bool noticed = m_notices->changed.exchange(false, std::memory_order_acq_rel);
    if (noticed || !IsWatching() || now - m_notices->lastYes >= kReadAgainAfter) {
        m_notices->lastYes = now;
        return true;
    }
    return false;
}

}  // namespace quarventa::protocol

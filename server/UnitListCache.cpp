#include "UnitListCache.h"

#include <utility>

namespace quarventa::server {

std::shared_ptr<const std::string> UnitListCache::Fresh(Time now) const {
    std::lock_guard lock(m_mutex);
    if (!m_text || m_textGeneration != Generation() || now - m_builtAt >= kFreshFor) {
        return nullptr;
    }
    return m_text;
}

bool UnitListCache::TakeRenewal(Time now) {
    std::lock_guard lock(m_mutex);
    if (!m_text || m_renewalTaken || now - m_builtAt < kRenewAfter) {
        return false;
    }
    m_renewalTaken = true;
    return true;
}

void UnitListCache::Store(std::string text, Time builtAt, uint64_t generation) {
    auto stored = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(m_mutex);
    m_text = std::move(stored);
    m_builtAt = builtAt;
    m_textGeneration = generation;
    m_renewalTaken = false;
}

}  // namespace quarventa::server

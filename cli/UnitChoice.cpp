#include "UnitChoice.h"

#include <algorithm>

#include "Seconds.h"
#include "protocol/UnitAddress.h"

namespace quarventa::cli {

std::optional<Failure> UnitChoice::TakeUnits(const std::string& command,
                                             const std::vector<std::string>& words, bool allowAll,
                                             bool all,
                                             const protocol::LocalInterfaces& interfaces) {
    if (all && !words.empty()) {
        return Failure{ExitStatus::Usage, command + ": give UNITs or --all, not both"};
    }
    if (!all && words.empty()) {
        return Failure{ExitStatus::Usage, command + (allowAll ? ": a UNIT (or --all) is missing"
                                                              : ": a UNIT is missing")};
    }
    m_all = all;
    for (const std::string& word : words) {
        auto selector = engine::ParseUnitSelector(word, interfaces);
        if (auto* refusal = std::get_if<engine::Refusal>(&selector)) {
            return ToFailure(*refusal);
        }
        m_units.push_back(std::move(std::get<engine::UnitSelector>(selector)));
    }
    return std::nullopt;
}

std::optional<Failure> UnitChoice::TakeOneUnit(const std::string& command,
                                               std::vector<std::string>& words,
                                               const protocol::LocalInterfaces& interfaces) {
    if (words.empty()) {
        return Failure{ExitStatus::Usage, command + ": a UNIT is missing"};
    }
    const std::vector<std::string> unit(words.begin(), words.begin() + 1);
    words.erase(words.begin());
    return TakeUnits(command, unit, false, false, interfaces);
}

std::optional<Failure> UnitChoice::Find(UnitBackEnd& units, bool reportsNeeded,
                                        std::vector<Target>& targets) const {
    const RetryPolicy& policy = units.Policy();
    const auto budget = policy.wait * policy.tries;
    const bool discover =
        m_all || reportsNeeded ||
        std::any_of(m_units.begin(), m_units.end(),
                    [](const engine::UnitSelector& s) { return s.NeedsDiscovery(); });
    std::vector<protocol::UnitInfo> reports;
    if (discover) {
        // Every unit answers a broadcast within moments of the others: once each UNIT has an
        // answer and a whole wait has passed, a second unit of the same name would be in.
        const auto enough = [&](const std::vector<protocol::UnitInfo>& heard,
                                UnitBackEnd::Clock::duration elapsed) {
            if (m_all || elapsed < policy.wait) {
                return false;
            }
            return std::all_of(m_units.begin(), m_units.end(), [&](const auto& s) {
                return std::any_of(heard.begin(), heard.end(),
                                   [&](const auto& r) { return engine::Matches(s, r); });
            });
        };
        auto heard = units.Discover(budget, enough);
        if (auto* failure = std::get_if<Failure>(&heard)) {
            return *failure;
        }
        reports = std::move(std::get<std::vector<protocol::UnitInfo>>(heard));
    }
    if (m_all) {
        std::sort(reports.begin(), reports.end(),
                  [](const auto& a, const auto& b) { return a.ipAddress < b.ipAddress; });
        for (const protocol::UnitInfo& report : reports) {
            targets.push_back({protocol::Ipv4Address(report.ipAddress), report});
        }
        if (targets.empty()) {
            return Failure{ExitStatus::NoAnswer,
                           "no unit answered the discovery within " + Seconds(budget)};
        }
    }
    for (const engine::UnitSelector& selector : m_units) {
        if (const auto* address = std::get_if<protocol::Ipv4Address>(&selector.key)) {
            Target target{*address, std::nullopt};
            const auto found = engine::Resolve(selector, reports);
            if (const auto* report = std::get_if<protocol::UnitInfo>(&found)) {
                target.report = *report;
            } else if (reportsNeeded) {
                return Failure{ExitStatus::NoAnswer,
                               "no unit at " + selector.text + " answered the discovery"};
            }
            targets.push_back(target);
            continue;
        }
        const auto found = engine::Resolve(selector, reports);
        if (const auto* refusal = std::get_if<engine::Refusal>(&found)) {
            return ToFailure(*refusal);
        }
        const auto& report = std::get<protocol::UnitInfo>(found);
        const protocol::Ipv4Address address(report.ipAddress);
        if (!protocol::IsSingleUnitAddress(address, units.Interfaces())) {
            return Failure{ExitStatus::Usage, "'" + selector.text + "' reports the address " +
                                                  address.ToDotted() +
                                                  ", which is not the address of one unit"};
        }
        targets.push_back({address, report});
    }
    return std::nullopt;
}

}  // namespace quarventa::cli

#include "SetAddressCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "Words.h"
#include "cli/CommandContext.h"
#include "engine/DeviceEdit.h"
#include "engine/NameText.h"
#include "engine/SettingChecks.h"
#include "engine/UnitRecord.h"
#include "protocol/UnitAddress.h"

namespace quarventa::cli {

namespace {

Failure Usage(std::string message) {
    return Failure{ExitStatus::Usage, std::move(message)};
}

bool ShowsAddressChange(const protocol::UnitInfo& report, const protocol::UnitInfo& slot) {
    return engine::SlotText(report.name) == engine::SlotText(slot.name) &&
           report.ipAddress == slot.ipAddress && report.subnetMask == slot.subnetMask &&
           report.gateway == slot.gateway;
}

}  // namespace

CLI::App* SetAddressCommand::Declare(CLI::App& program) {
    CLI::App* command =
        program.add_subcommand("set-address",
                               "Change a unit's name and network settings (broadcast, as the "
                               "window's device dialog does)");
    DeclareWords(*command, m_words, "UNIT");
    command->add_option("--name", m_nameText, "The unit's name (31 bytes at most)");
    command->add_option("--ip", m_ipText, "Its IPv4 address")->type_name("A.B.C.D");
    command->add_option("--mask", m_maskText, "Its subnet mask")->type_name("A.B.C.D");
    command->add_option("--gateway", m_gatewayText, "Its gateway")->type_name("A.B.C.D");
    return command;
}

std::optional<Failure> SetAddressCommand::Check(const protocol::LocalInterfaces& interfaces) {
    if (m_words.size() > 1) {
        return Usage("set-address takes one UNIT");
    }
    if (auto failure = CheckMissing("set-address", m_words, {"a UNIT"})) {
        return failure;
    }
    if (auto failure = m_units.TakeOneUnit("set-address", m_words, interfaces)) {
        return failure;
    }
    if (!m_nameText && !m_ipText && !m_maskText && !m_gatewayText) {
        return Usage("set-address: give --name, --ip, --mask or --gateway");
    }
    if (m_nameText) {
        if (auto refusal = engine::CheckUnitName(*m_nameText)) {
            return ToFailure(*refusal);
        }
        m_name = *m_nameText;
    }
    const struct {
        const char* what;
        const std::optional<std::string>& text;
        std::optional<protocol::Ipv4Address>& into;
    } fields[] = {{"--ip", m_ipText, m_ip},
                  {"--mask", m_maskText, m_mask},
                  {"--gateway", m_gatewayText, m_gateway}};
    for (const auto& field : fields) {
        if (!field.text) {
            continue;
        }
        const auto address = protocol::Ipv4Address::FromDotted(*field.text);
        if (!address) {
            return ToFailure(engine::NotAnAddress(field.what, *field.text));
        }
        field.into = *address;
    }
    if (m_ip) {
        if (auto refusal = engine::CheckUnitAddress("--ip", *m_ipText, *m_ip, interfaces)) {
            return ToFailure(*refusal);
        }
    }
    if (m_mask) {
        if (auto refusal = engine::CheckSubnetMask("--mask", *m_maskText, *m_mask)) {
            return ToFailure(*refusal);
        }
    }
    return std::nullopt;
}

ExitStatus SetAddressCommand::Run(CommandContext& context) {
    Json document;
    document["command"] = "set-address";
    document["units"] = Json::array();
    std::vector<Target> targets;
    Session& session = context.Units();
    if (const auto failure = m_units.Find(session, true, targets)) {
        return context.Finish(document, failure);
    }
    const protocol::UnitInfo& report = *targets.front().report;
    // The frame is the unit's slot as the window's directory holds it, edited as its device
    // dialog edits it; the unit knows itself by the identity and MAC in it.
    protocol::UnitInfo slot{};
    engine::StoreReport(slot, report);
    engine::DeviceSettings edited = engine::ShowDevice(slot).settings;
    if (m_name) edited.name = *m_name;
    if (m_ip) edited.ipAddress = *m_ip;
    if (m_mask) edited.subnetMask = *m_mask;
    if (m_gateway) edited.gateway = *m_gateway;
    engine::ApplyDeviceSettings(edited, slot);

    const RetryPolicy& policy = session.Policy();
    const auto isTheUnit = [&](const protocol::UnitInfo& r) {
        return engine::IsSameUnit(r, report);
    };
    std::optional<protocol::UnitInfo> heard;
    for (int attempt = 0; attempt < policy.tries; ++attempt) {
        // Reconfigured on its own network and no other.
        session.SendUnitInfo(slot);
        const auto reports = session.Discover(
            policy.wait * policy.tries, [&](const auto& units, Session::Clock::duration) {
                return std::any_of(units.begin(), units.end(), [&](const auto& r) {
                    return isTheUnit(r) && ShowsAddressChange(r, slot);
                });
            });
        const auto unit = std::find_if(reports.begin(), reports.end(), isTheUnit);
        if (unit == reports.end()) {
            continue;
        }
        heard = *unit;
        if (ShowsAddressChange(*unit, slot)) {
            document["units"].push_back(UnitJson(*unit));
            context.Out().Text(UnitTableHeader() + "\n" + UnitTableRow(*unit));
            return context.Finish(document, std::nullopt);
        }
    }
    const std::string who = engine::MacText(report.mac);
    if (!heard) {
        return context.Finish(
            document, Failure{ExitStatus::NoAnswer, "the unit " + who +
                                                        " did not answer the discovery "
                                                        "after its new settings were sent"});
    }
    document["units"].push_back(UnitJson(*heard));
    return context.Finish(
        document,
        Failure{ExitStatus::Refused, "the unit " + who + " still reports " +
                                         protocol::Ipv4Address(heard->ipAddress).ToDotted() + " '" +
                                         engine::NameText(engine::SlotText(heard->name)) +
                                         "' after " + std::to_string(policy.tries) + " tries"});
}

}  // namespace quarventa::cli

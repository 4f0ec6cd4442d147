#include "SetAddressCommand.h"

#include <CLI/CLI.hpp>

#include "Words.h"
#include "cli/CommandContext.h"
#include "engine/SettingChecks.h"
#include "protocol/UnitAddress.h"

namespace quarventa::cli {

namespace {

Failure Usage(std::string message) {
    return Failure{ExitStatus::Usage, std::move(message)};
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
    if (const auto failure = m_units.Find(context.Units(), true, targets)) {
        return context.Finish(document, failure);
    }
    const auto written =
        context.Units().WriteNetwork(*targets.front().report, {m_name, m_ip, m_mask, m_gateway});
    if (written.heard) {
        document["units"].push_back(UnitJson(*written.heard));
        if (!written.failure) {
            context.Out().Text(UnitTableHeader() + "\n" + UnitTableRow(*written.heard));
        }
    }
    return context.Finish(document, written.failure);
}

}  // namespace quarventa::cli

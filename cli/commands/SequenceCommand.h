#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/Report.h"
#include "cli/UnitChoice.h"
#include "engine/JobStatus.h"
#include "engine/JobStep.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"

namespace quarventa::cli {

// sequence UNIT...|--all on|off: outputs switched one after another, each after its delay.
class SequenceCommand final : public CliCommand {
  public:
    CLI::App* Declare(CLI::App& program) override;
    std::optional<Failure> Check(const protocol::LocalInterfaces& interfaces) override;
    ExitStatus Run(CommandContext& context) override;

  private:
    // Where the sequence is: the document it fills and the last channel switched.
    struct Progress {
        Json document;
        std::optional<std::pair<protocol::Ipv4Address, int>> lastStep;
    };

    // One unit's sequence as a job of the engine's; the failure that ends the command, if any.
    std::optional<Failure> RunOn(CommandContext& context, const Target& target,
                                 Progress& progress) const;
    void Record(CommandContext& context, const Target& target, const protocol::ChannelNames& shown,
                const engine::JobStep& step, Progress& progress) const;
    void SaySkipped(CommandContext& context, const Target& target,
                    const engine::JobStatus& job) const;
    static ExitStatus Stop(CommandContext& context, Progress& progress, Failure failure);

    std::vector<std::string> m_words;
    bool m_all = false;
    double m_stepSeconds = 0;
    // Owned by the CLI11 app; Check dereferences it, so Declare must have run before.
    CLI::Option* m_stepOption = nullptr;
    UnitChoice m_units;
    bool m_on = false;
    // Empty means that each channel waits for its own delay.
    std::optional<std::chrono::milliseconds> m_step;
};

}  // namespace quarventa::cli

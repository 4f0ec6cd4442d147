#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace quarventa::cli {

// The group of the options every command takes (--json, --retries, --timeout): the program's
// --help lists them once, and each command's --help points there.
inline constexpr const char* kCommonOptions = "Common options (before or after the command)";
// The group the program's help lists the commands under.
inline constexpr const char* kCommands = "Commands";

// How quarventa-cli's --help reads: a command's usage line begins with the program's name and
// names its words (UNIT...|--all CHANNEL on|off, as the command declared them); the common
// options and the program's notes stay in the program's help, and a command's help ends with
// one line that says so.
class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();

    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_positionals(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
};

}  // namespace quarventa::cli

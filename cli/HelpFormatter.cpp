#include "HelpFormatter.h"

#include <sstream>
#include <vector>

namespace quarventa::cli {

namespace {

// The command's words as DeclareWords names them: the description of its positional.
std::string WordsUsage(const CLI::App& command) {
    std::string usage;
    for (const CLI::Option* option : command.get_options(
             [](const CLI::Option* candidate) { return candidate->get_positional(); })) {
        usage += " " + option->get_description();
    }
    return usage;
}

// "--json, --retries, --timeout": the program's common options by name.
std::string CommonOptionNames(const CLI::App& program) {
    std::string names;
    for (const CLI::Option* option : program.get_options([](const CLI::Option* candidate) {
             return candidate->get_group() == kCommonOptions;
         })) {
        names += (names.empty() ? "" : ", ") + option->get_name();
    }
    return names;
}

}  // namespace

HelpFormatter::HelpFormatter() {
    label("SUBCOMMAND", "COMMAND");
    column_width(30);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    if (app->get_parent() == nullptr) {
        return CLI::Formatter::make_usage(app, name);
    }
    // name is "quarventa-cli switch" when the program's help() handed it on.
    std::ostringstream out;
    out << get_label("Usage") << ": " << name << " [" << get_label("OPTIONS") << "]"
        << WordsUsage(*app) << "\n";
    return out.str();
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    // The program's list of commands shows each one's words too: "switch UNIT...|--all ...".
    std::ostringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true) + WordsUsage(*sub),
                             sub->get_description(), column_width_);
    return out.str();
}

std::string HelpFormatter::make_positionals(const CLI::App* app) const {
    // A command's words are named in its usage line; what UNIT and CHANNEL are is in the
    // program's help.
    if (app->get_parent() != nullptr) return {};
    return CLI::Formatter::make_positionals(app);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const CLI::App* program = app->get_parent();
    if (program == nullptr) return CLI::Formatter::make_footer(app);
    return "Common options (" + CommonOptionNames(*program) + "), UNIT and CHANNEL: see " +
           program->get_name() + " --help\n";
}

}  // namespace quarventa::cli

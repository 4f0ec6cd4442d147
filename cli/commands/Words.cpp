/*
 * Shared helpers that bind a command's words and flags to its fields and later take the on/off
 * word off the end.
 */
#include "Words.h"

#include <CLI/CLI.hpp>

#include "cli/Arguments.h"

namespace quarventa::cli {

void DeclareWords(CLI::App& command, std::vector<std::string>& words, const char* what) {
    // The empty type name keeps CLI11's type label out of the help.
    command.add_option("words", words, what)->type_name("");
}

void DeclareAll(CLI::App& command, bool& all) {
    command.add_flag("--all", all, "Every unit a discovery finds");
}

std::optional<Failure> TakeOnOff(const std::string& command, std::vector<std::string>& words,
                                 bool& on) {
    if (words.empty()) {
        return Failure{ExitStatus::Usage, command + ": on or off is missing"};
    }
    const auto parsed = ParseOnOff(words.back());
    if (const auto* failure = std::get_if<Failure>(&parsed)) {
        return *failure;
    }
    // Reached only on success: a failure leaves both on and words untouched.
    on = std::get<bool>(parsed);
    words.pop_back();
    return std::nullopt;
}

}  // namespace quarventa::cli

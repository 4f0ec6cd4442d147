#include "Words.h"

#include <CLI/CLI.hpp>

#include "cli/Arguments.h"

namespace quarventa::cli {

namespace {

// "x", "x and y", "x, y and z".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

void DeclareWords(CLI::App& command, std::vector<std::string>& words, const char* usage) {
    command.add_option("words", words, usage)->type_name("");
}

void DeclareAll(CLI::App& command, bool& all) {
    command.add_flag("--all", all, "Every unit a discovery finds");
}

WordShape UnitsShape(bool all) {
    return all ? WordShape{} : WordShape{"a UNIT (or --all)"};
}

std::optional<Failure> CheckMissing(const std::string& command,
                                    const std::vector<std::string>& words, const WordShape& shape) {
    if (words.size() >= shape.size()) {
        return std::nullopt;
    }
    const std::vector<std::string> missing(shape.begin() + static_cast<long>(words.size()),
                                           shape.end());
    return Failure{ExitStatus::Usage, command + ": " + Listed(missing) +
                                          (missing.size() == 1 ? " is" : " are") + " missing"};
}

std::optional<Failure> TakeOnOff(const std::string& command, std::vector<std::string>& words,
                                 const WordShape& before, bool& on) {
    const auto parsed = words.empty() ? ParseOnOff("") : ParseOnOff(words.back());
    if (const auto* failure = std::get_if<Failure>(&parsed)) {
        WordShape shape = before;
        shape.push_back("on or off");
        // `switch UNIT 3`: the 3 is the channel, and on or off was left out.
        if (auto missing = CheckMissing(command, words, shape)) {
            return missing;
        }
        return *failure;
    }
    on = std::get<bool>(parsed);
    words.pop_back();
    return CheckMissing(command, words, before);
}

}  // namespace quarventa::cli

#include "EachUnit.h"

namespace quarventa::cli {

namespace {

Json ErrorEntry(protocol::Ipv4Address address, const Failure& failure) {
    Json entry;
    entry["address"] = address.ToDotted();
    entry["error"] = Output::ErrorJson(failure);
    return entry;
}

}  // namespace

ExitStatus ForEachUnit(CommandContext& context, const std::string& command,
                       const UnitChoice& choice, const UnitWork& work) {
    Json document;
    document["command"] = command;
    document["units"] = Json::array();
    std::vector<Target> targets;
    // Nothing has been sent to work yet, so Finish gets the document with "units" still empty.
    if (const auto failure = choice.Find(context.Units(), false, targets)) {
        return context.Finish(document, failure);
    }
    std::optional<Failure> first;
    for (const Target& target : targets) {
        Json result;
        if (const auto failure = work(target, result)) {
            // The others are still worth trying; the first failure is the exit status.
            if (!first) {
                first = failure;
            } else {
                // Finish takes only one failure, so later ones are reported here: if units A and C
                // of three fail, C's is reported now and A's goes to Finish.
                context.Out().Error(*failure);
            }
            // Replaces whatever the work had put into the result before it failed.
            result = ErrorEntry(target.address, *failure);
        }
        document["units"].push_back(std::move(result));
    }
    return context.Finish(document, first);
}

ExitStatus ForEachOpenedUnit(CommandContext& context, const std::string& command,
                             const UnitChoice& choice, const OpenUnitWork& work) {
    UnitBackEnd& unit = context.Units();
    return ForEachUnit(context, command, choice,
                       [&](const Target& target, Json& result) -> std::optional<Failure> {
                           const auto names = unit.Open(target.address);
                           if (const auto* failure = std::get_if<Failure>(&names)) {
                               return *failure;
                           }
                           return work(target, std::get<protocol::ChannelNames>(names), unit,
                                       result);
                       });
}

void ShowStatus(CommandContext& context, protocol::Ipv4Address address,
                const protocol::ChannelNames& names, const StatusReply& reply, Json& result) {
    result = StatusJson(address, names, reply);
    context.Out().Text(StatusText(address, names, reply));
}

Failure OfUnit(protocol::Ipv4Address address, const Failure& failure) {
    return Failure{failure.status, address.ToDotted() + ": " + failure.message};
}

}  // namespace quarventa::cli

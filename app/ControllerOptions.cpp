#include "ControllerOptions.h"

#include <CLI/CLI.hpp>
#include <sstream>

namespace quarventa::app {

ParsedArguments ParseControllerArguments(int argc, const char* const* argv, bool leaveOthers) {
    ControllerOptions options;
    CLI::App app{"QUARVENTA: the controller for networked sequential power units.", "quarventa"};
    app.set_version_flag("--version", "quarventa " QUARVENTA_VERSION "\n" QUARVENTA_LICENSE_LINE);
    app.add_option("--wire-log", options.wireLogPath,
                   "Append every datagram sent and received to FILE, one JSON object a line")
        ->option_text("FILE");
    app.allow_extras(leaveOthers);

    ParsedArguments parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // CLI11's own numbers tell its errors apart; a shell wants 2 for a usage mistake.
        parsed.exitStatus = app.exit(error, out, err) == 0 ? 0 : 2;
        parsed.output = parsed.exitStatus == 0 ? out.str() : err.str();
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

}  // namespace quarventa::app

/*
 * Writes results to one stream and errors to the other. Text and Emit each return early in the
 * other's mode, so a caller can call both and only one prints.
 */
#include "Output.h"

#include <string>

namespace quarventa::cli {

void Output::Text(std::string_view text) {
    if (m_json || text.empty()) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), m_out);
    if (text.back() != '\n') {
        std::fputc('\n', m_out);
    }
    // A stream to a pipe is usually block-buffered; without the flush its reader would get the
    // text late.
    std::fflush(m_out);
}

void Output::Emit(const Json& value) {
    if (!m_json) {
        return;
    }
    const std::string line = Dump(value) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

Json Output::ErrorJson(const Failure& failure) {
    Json error;
    error["exit"] = ExitCode(failure.status);
    error["message"] = failure.message;
    return error;
}

void Output::Error(const Failure& failure) {
    std::fprintf(m_err, "quarventa-cli: %s\n", failure.message.c_str());
    if (m_json) {
        Json wrapper;
        wrapper["error"] = ErrorJson(failure);
        std::fprintf(m_err, "%s\n", Dump(wrapper).c_str());
    }
    std::fflush(m_err);
}

}  // namespace quarventa::cli

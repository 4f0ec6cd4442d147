#pragma once

#include <cstdio>
#include <string_view>

#include "ExitStatus.h"
#include "Report.h"

namespace quarventa::cli {

// Where results and errors go. Text for people on stdout; with --json one document (one line
// per object for watch) on stdout instead. Errors always on stderr as one line of text, with
// --json followed there by the same error as a JSON object.
class Output {
  public:
    Output(bool json, std::FILE* out, std::FILE* err) : m_json(json), m_out(out), m_err(err) {}

    bool IsJson() const { return m_json; }
    // Text mode only; the text ends with a newline or gets one.
    void Text(std::string_view text);
    // JSON mode only: one object on a line of its own.
    void Emit(const Json& value);
    void Error(const Failure& failure);

    static Json ErrorJson(const Failure& failure);

  private:
    bool m_json;
    std::FILE* m_out;
    std::FILE* m_err;
};

}  // namespace quarventa::cli

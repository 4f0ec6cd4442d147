#include "TrafficLog.h"

#include <chrono>

#include "AddressText.h"

namespace quarventa::unitsim {

TrafficLog::~TrafficLog() {
    if (m_file) std::fclose(m_file);
}

bool TrafficLog::Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

std::string TrafficLog::Quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Non-ASCII bytes too: a typed line need not be valid UTF-8.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

void TrafficLog::Datagram(std::string_view direction, Endpoint local, Endpoint peer,
                          const uint8_t* bytes, size_t length, std::string_view error) {
    std::string fields =
        "\"direction\":" + Quote(direction) + ",\"local\":" + Quote(FormatAddress(local.address)) +
        ",\"localPort\":" + std::to_string(local.port) +
        ",\"peer\":" + Quote(FormatAddress(peer.address)) +
        ",\"peerPort\":" + std::to_string(peer.port) + ",\"length\":" + std::to_string(length) +
        ",\"bytes\":" + Quote(FormatHex(bytes, length));
    if (!error.empty()) fields += ",\"error\":" + Quote(error);
    Write(fields);
}

void TrafficLog::Command(uint64_t sequence, std::string_view line, bool ok,
                         std::string_view message) {
    Write("\"direction\":\"command\",\"seq\":" + std::to_string(sequence) + ",\"line\":" +
          Quote(line) + ",\"ok\":" + (ok ? "true" : "false") + ",\"message\":" + Quote(message));
}

void TrafficLog::Ready(const UnitSimulator& simulator) {
    std::string units;
    for (const SimUnit& unit : simulator.Units()) {
        units += (units.empty() ? "" : ",") + Quote(FormatAddress(unit.homeAddress));
    }
    Write("\"direction\":\"ready\",\"units\":[" + units + "]");
}

void TrafficLog::Flood(uint64_t sequence, uint64_t sent, uint64_t failed, double seconds) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", seconds);
    Write("\"direction\":\"flood\",\"seq\":" + std::to_string(sequence) +
          ",\"sent\":" + std::to_string(sent) + ",\"failed\":" + std::to_string(failed) +
          ",\"seconds\":" + elapsed);
}

void TrafficLog::Write(const std::string& fields) {
    if (!m_file) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(now).count();
    std::fprintf(m_file, "{\"time\":%.6f,%s}\n", seconds, fields.c_str());
    std::fflush(m_file);
}

}  // namespace quarventa::unitsim

#include "SoakSimulator.h"

#include <csignal>

#include <chrono>
#include <fstream>

#include "WindowDriving.h"

namespace quarventa::testing {

using namespace std::chrono_literals;

SoakSimulator::SoakSimulator(const Lab& lab, std::string logPath) : m_logPath(std::move(logPath)) {
    // A simulator that ends early must not end the soak with it on the next command.
    std::signal(SIGPIPE, SIG_IGN);
    m_ready = m_process.Start({UnitSimPath(), "--log", m_logPath}, lab.NamespacePath(false), "")
                  .empty() &&
              WaitFor("ready", 0).has_value();
}

SoakSimulator::~SoakSimulator() = default;

std::optional<LogRecord> SoakSimulator::Command(const std::string& line) {
    if (!m_process.WriteLine(line)) return std::nullopt;
    return WaitFor("command", ++m_commands);
}

std::optional<LogRecord> SoakSimulator::WaitFor(const std::string& direction, uint64_t seq) {
    std::optional<LogRecord> found;
    RunEventsUntil(
        [&] {
            for (LogRecord& r : ReadOn()) {
                if (r.direction == direction && r.seq == seq) found = std::move(r);
            }
            return found.has_value();
        },
        5s, 2ms);
    return found;
}

std::vector<LogRecord> SoakSimulator::ReadOn() {
    std::ifstream log(m_logPath, std::ios::binary);
    log.seekg(m_offset);
    std::string chunk((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    m_offset += static_cast<long long>(chunk.size());
    m_partial += chunk;
    std::vector<LogRecord> records;
    size_t start = 0, newline;
    // If "ab\ncd" was read, "ab" is parsed and "cd" stays in m_partial; a later "e\n" completes it
    // as "cde".
    while ((newline = m_partial.find('\n', start)) != std::string::npos) {
        if (auto r = LogRecord::Parse(std::string_view(m_partial).substr(start, newline - start))) {
            records.push_back(std::move(*r));
        }
        start = newline + 1;
    }
    m_partial.erase(0, start);
    return records;
}

int SoakSimulator::Stop() {
    return m_process.Stop();
}

}  // namespace quarventa::testing

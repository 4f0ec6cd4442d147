#include "LabSimulator.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "Lab.h"

namespace quarventa::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

LabSimulator::LabSimulator(std::string logPath, std::string outputPath, std::string namespacePath)
    : m_logPath(std::move(logPath)),
      m_outputPath(std::move(outputPath)),
      m_namespacePath(std::move(namespacePath)) {}

LabSimulator::~LabSimulator() = default;

std::string LabSimulator::Start(const std::string& config) {
    std::vector<std::string> argv = {UnitSimPath(), "--log", m_logPath};
    if (!config.empty()) {
        const std::string configPath = m_logPath + ".conf";
        std::ofstream(configPath, std::ios::binary) << config;
        argv.insert(argv.end(), {"--config", configPath});
    }
    if (std::string why = m_process.Start(argv, m_namespacePath, m_outputPath); !why.empty()) {
        return why;
    }
    const auto ready = WaitForLog([](const LogRecord& r) { return r.direction == "ready"; }, 10s);
    if (!ready) {
        const int code = Stop();
        return "simulator did not start (exit " + std::to_string(code) +
               "): " + ReadFile(m_outputPath);
    }
    return {};
}

bool LabSimulator::Command(const std::string& line, std::chrono::milliseconds timeout) {
    if (!m_process.WriteLine(line)) return false;
    const uint64_t seq = ++m_commands;
    const auto done = WaitForLog(
        [seq](const LogRecord& r) { return r.direction == "command" && r.seq == seq; }, timeout);
    return done && done->ok;
}

std::vector<std::string> LabSimulator::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(m_logPath));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

std::vector<LogRecord> LabSimulator::LogRecords() const {
    std::vector<LogRecord> records;
    for (const std::string& line : LogLines()) {
        // Lines that do not parse are dropped, so an index here need not match one in LogLines.
        if (auto record = LogRecord::Parse(line)) records.push_back(std::move(*record));
    }
    return records;
}

std::optional<LogRecord> LabSimulator::WaitForLog(
    const std::function<bool(const LogRecord&)>& match, std::chrono::milliseconds timeout,
    size_t fromLine) const {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const std::vector<std::string> lines = LogLines();
        // fromLine counts raw lines, including those that do not parse. Each pass rereads the
        // file, so a line caught half written is parsed again on the next pass.
        for (size_t i = fromLine; i < lines.size(); ++i) {
            const auto record = LogRecord::Parse(lines[i]);
            if (record && match(*record)) return record;
        }
        // Checked after the scan, so a zero timeout still looks once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool LabSimulator::Running() {
    return m_process.Running();
}

int LabSimulator::Stop() {
    return m_process.Stop();
}

}  // namespace quarventa::testing

#include "TrafficLog.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "wirelog/WireLogLine.h"

namespace quarventa::unitsim {

namespace {

using wirelog::Json;

Json Start(std::string_view direction) {
    return wirelog::RecordStart(std::chrono::system_clock::now(), direction);
}

}  // namespace

bool TrafficLog::Open(const std::string& path) {
    return m_writer.Open(path);
}

void TrafficLog::Datagram(std::string_view direction, Endpoint local, Endpoint peer,
                          const uint8_t* bytes, size_t length, std::string_view error) {
    // The simulator's socket does not tell the arrival interface.
    const wirelog::WireDatagram datagram{std::chrono::system_clock::now(),
                                         direction,
                                         {peer.address, peer.port},
                                         wirelog::WireEndpoint{local.address, local.port},
                                         {},
                                         {bytes, length},
                                         error};
    Write(wirelog::LineText(wirelog::DatagramRecord(datagram)));
}

void TrafficLog::Command(uint64_t sequence, std::string_view line, bool ok,
                         std::string_view message) {
    Json record = Start("command");
    record["seq"] = sequence;
    record["line"] = line;
    record["ok"] = ok;
    record["message"] = message;
    Write(wirelog::LineText(record));
}

void TrafficLog::Ready(const UnitSimulator& simulator) {
    Json units = Json::array();
    for (const SimUnit& unit : simulator.Units()) {
        units.push_back(wirelog::AddressText(unit.homeAddress));
    }
    Json record = Start("ready");
    record["units"] = units;
    Write(wirelog::LineText(record));
}

void TrafficLog::Flood(uint64_t sequence, uint64_t sent, uint64_t failed, double seconds) {
    Json record = Start("flood");
    record["seq"] = sequence;
    record["sent"] = sent;
    record["failed"] = failed;
    record["seconds"] = std::round(seconds * 1000) / 1000;
    Write(wirelog::LineText(record));
}

void TrafficLog::Write(const std::string& line) {
    m_writer.Append(line);
    if (const auto failure = m_writer.TakeFailure()) {
        std::fprintf(stderr, "quarventa-unit-sim: %s; no more lines are logged\n",
                     failure->c_str());
    }
}

}  // namespace quarventa::unitsim

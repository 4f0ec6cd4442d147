#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "UnitSimulator.h"

namespace quarventa::unitsim {

// One JSON object per line, flushed at once so a test can read it while the simulator runs:
//   {"time":1712.250,"direction":"in","local":"255.255.255.255","localPort":1202,
//    "peer":"10.1.2.1","peerPort":1202,"length":17,"bytes":"4765..."}
// direction: "in", "out" (with "error" when the send failed), "command", "ready", "flood".
class TrafficLog {
  public:
    TrafficLog() = default;
    ~TrafficLog();
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }

    void Datagram(std::string_view direction, Endpoint local, Endpoint peer, const uint8_t* bytes,
                  size_t length, std::string_view error = {});
    void Command(uint64_t sequence, std::string_view line, bool ok, std::string_view message);
    void Ready(const UnitSimulator& simulator);
    // The end of the flood started by command `sequence`.
    void Flood(uint64_t sequence, uint64_t sent, uint64_t failed, double seconds);

    static std::string Quote(std::string_view text);

  private:
    void Write(const std::string& fields);

    std::FILE* m_file = nullptr;
};

}  // namespace quarventa::unitsim

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UnitSimulator.h"
#include "wirelog/WireLogWriter.h"

namespace quarventa::unitsim {

// The simulator's wire log: one JSON object per line, the datagram lines in the format the
// controller's wire log shares (wirelog/), written through at once so a test can read it while
// the simulator runs:
//   {"time":1712.250,"direction":"in","peer":"10.1.2.1","peerPort":1202,
//    "local":"255.255.255.255","localPort":1202,"interface":"","length":17,"bytes":"4765...",
//    "kind":"discovery"}
// direction: "in", "out" (with "error" when the send failed), "command", "ready", "flood".
// When the file cannot be written any more, one line on stderr says so and the units go on.
class TrafficLog {
  public:
    bool Open(const std::string& path);
    bool IsOpen() const { return m_writer.IsOpen(); }

    void Datagram(std::string_view direction, Endpoint local, Endpoint peer, const uint8_t* bytes,
                  size_t length, std::string_view error = {});
    void Command(uint64_t sequence, std::string_view line, bool ok, std::string_view message);
    void Ready(const UnitSimulator& simulator);
    // The end of the flood started by command `sequence`.
    void Flood(uint64_t sequence, uint64_t sent, uint64_t failed, double seconds);

  private:
    void Write(const std::string& line);

    wirelog::WireLogWriter m_writer{std::chrono::milliseconds::zero()};
};

}  // namespace quarventa::unitsim

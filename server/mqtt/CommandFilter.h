#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace quarventa::server::mqtt {

// A command as the broker handed it over, with what tells whether it may be carried out.
struct ArrivedCommand {
    int packetId = 0;  // 0 at QoS 0
    int qos = 0;
    bool duplicate = false;  // the broker sent it before
    bool retained = false;   // a retained message, not one published now
    // What is left of its life, when the publisher gave it one.
    std::optional<std::chrono::seconds> expiresIn;
};

enum class CommandVerdict : uint8_t {
    CarryOut,
    Retained,  // a retained message is a state someone left, not a request now
    Repeated,  // redelivered after it was carried out, or after a restart it may have been
};

const char* VerdictText(CommandVerdict verdict);

// Decides which commands are carried out so that each is carried out once. The broker resends
// a command whose acknowledgement it did not see, marked as a duplicate and under the same
// packet id; a command under a packet id not yet acknowledged is either that or a new one.
// The ids carried out are remembered for the session; a session the broker did not keep
// forgets them. Used from the MQTT client's thread only.
class CommandFilter {
  public:
    static constexpr size_t kRemembered = 1024;
    // The longest a command lives, whatever its publisher said.
    static constexpr std::chrono::seconds kLongestLife{60};

    // On every connection: whether the broker kept the session.
    void Connected(bool sessionPresent);
    CommandVerdict Judge(const ArrivedCommand& command);

  private:
    bool Remembered(int packetId) const;

    std::deque<int> m_carriedOut;
    // On the first connection to a session the broker kept, a duplicate may have been carried
    // out by the process before this one: such a command is not repeated.
    bool m_knowsSession = false;
    bool m_connectedBefore = false;
};

// When a command that arrived at `arrival` is too old to carry out.
std::chrono::steady_clock::time_point CommandDeadline(
    std::chrono::steady_clock::time_point arrival, std::optional<std::chrono::seconds> expiresIn);

}  // namespace quarventa::server::mqtt

#pragma once

// How the fuzzers read their input, in one place for the fuzzers and for the seed generator, so
// a seed means what the generator says it does.

#include <cstdint>

#include "protocol/Ipv4Address.h"

namespace quarventa::fuzzinput {

// FuzzDispatchFrame: the first byte picks the sender, the rest is the datagram.
inline constexpr uint8_t kFromTarget = 0x01;  // else from another unit
inline constexpr uint8_t kOtherPort = 0x06;   // both bits: not from the units' port
inline constexpr protocol::Ipv4Address kDispatchTarget =
    protocol::Ipv4Address::FromOctets(10, 0, 0, 7);
inline constexpr protocol::Ipv4Address kDispatchOther =
    protocol::Ipv4Address::FromOctets(10, 0, 0, 8);

// FuzzPanelCore: the letter a frame carries, picked by a byte modulo its count; 'Z' is none of
// the protocol's.
inline constexpr char kPanelLetters[] = {'0', 'A', 'E', 'F', 'H', 'I', 'J', 'K', 'L', 'Z'};
// The payload lengths a frame may announce, picked by the same byte's high half.
inline constexpr uint16_t kPanelLengths[] = {0, 76, 100, 128, 56, 99};
// Who sends it: the first is the starting target, two are this machine's broadcast and own
// address.
inline constexpr const char* kPanelSenders[] = {"192.168.1.250", "10.0.0.1", "10.0.0.2",
                                                "10.0.0.255", "10.0.0.9"};

// FuzzParameterFile: the first byte picks the file's shape (modulo the count), the rest is the
// file's content.
enum ParameterFileShape : uint8_t {
    kMissing,
    kRegular,
    kFifo,
    kDirectory,
    kLink,
    kReadOnlyFile,
    kReadOnlyFolder,
    kOthersFile,
    kLongPath,
    kShapeCount
};

// FuzzServerApi: the input is one HTTP request as a client sends it, read with the server's
// limits. The server listens at kServerHost and takes kServerToken; the units it has heard are
// at kServerUnits, named "Rack A", "Rack A" and "Rack C".
inline constexpr const char* kServerHost = "10.0.0.1:8080";
inline constexpr const char* kServerToken = "fuzzing-token-0123456789";
inline constexpr const char* kServerUnits[] = {"10.0.0.10", "10.0.0.11", "10.0.0.12"};

// FuzzMqttMessage: each record's flags, and the prefix its topics are read under.
inline constexpr uint8_t kMqttDuplicate = 0x01;
inline constexpr uint8_t kMqttRetained = 0x02;
inline constexpr uint8_t kMqttQos1 = 0x04;
inline constexpr uint8_t kMqttReconnect = 0x08;
inline constexpr uint8_t kMqttSessionKept = 0x10;
inline constexpr const char* kMqttPrefix = "quarventa/";

}  // namespace quarventa::fuzzinput

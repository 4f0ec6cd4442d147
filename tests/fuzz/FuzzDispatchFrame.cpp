// Arbitrary datagrams from any sender and port through the port test and the dispatcher; the
// handler checks that what it is handed is what the datagram holds and came from the target.
// QUARVENTA_FUZZ_COUNTS=1 prints at exit how often each handler was reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInputs.h"
#include "protocol/DispatchFrame.h"
#include "protocol/FrameHeader.h"

using namespace quarventa;
using namespace quarventa::protocol;

namespace {

enum Path { kActivity, kReport, kConnectAck, kStatus, kNames, kSubmitAck, kOtherPort, kPathCount };
const char* const kPathNames[kPathCount] = {"activity", "report",    "connectAck", "status",
                                            "names",    "submitAck", "otherPort"};
unsigned long long g_hits[kPathCount];

void PrintHits() {
    std::fprintf(stderr, "dispatch paths:");
    for (int p = 0; p < kPathCount; ++p) std::fprintf(stderr, " %s=%llu", kPathNames[p], g_hits[p]);
    std::fprintf(stderr, "\n");
}

class CheckingHandler : public FrameHandler {
  public:
    CheckingHandler(const uint8_t* datagram, size_t length, bool fromTarget)
        : m_datagram(datagram), m_length(length), m_fromTarget(fromTarget) {}

    void OnActivity() override { ++toggles; }
    void UpdateFromReport(const UnitInfo& r, InterfaceIndex) override {
        Reached(kReport, '0');
        if (Header().payloadLength != UnitInfo::kSize) std::abort();
        // The name is the payload's first 32 bytes, zero past the datagram's end.
        for (size_t i = 0; i < r.name.size(); ++i) {
            if (r.name[i] != Byte(kHeaderSize + i)) std::abort();
        }
    }
    void OnConnectAck(Ipv4Address sender) override {
        Reached(kConnectAck, 'A');
        if (!m_fromTarget || sender != kTarget || Header().argument != 1) std::abort();
    }
    void OnStatusReply(StatusPayload p) override {
        Reached(kStatus, 'H');
        if (!m_fromTarget || Header().payloadLength != p.size()) std::abort();
        CheckPayload(p.data(), p.size());
    }
    void OnNamesReply(NamesPayload p) override {
        Reached(kNames, 'L');
        if (!m_fromTarget || Header().payloadLength != p.size()) std::abort();
        CheckPayload(p.data(), p.size());
    }
    void OnSubmitAck() override {
        Reached(kSubmitAck, Header().command == 'J' ? 'J' : 'I');
        if (!m_fromTarget || Header().argument != 1) std::abort();
    }

    static constexpr Ipv4Address kTarget = fuzzinput::kDispatchTarget;
    int toggles = 0;
    int effects = 0;

  private:
    uint8_t Byte(size_t i) const { return i < m_length ? m_datagram[i] : 0; }
    FrameHeader Header() const {
        uint8_t bytes[kHeaderSize];
        for (size_t i = 0; i < kHeaderSize; ++i) bytes[i] = Byte(i);
        return FrameHeader::Decode(bytes);
    }
    // One effect per datagram, for a frame with the magic and the letter of that effect.
    void Reached(Path path, char letter) {
        ++g_hits[path];
        const FrameHeader h = Header();
        if (++effects != 1 || toggles != 1 || h.magic != kFrameMagic || h.command != letter) {
            std::abort();
        }
    }
    void CheckPayload(const uint8_t* payload, size_t size) const {
        for (size_t i = 0; i < size; ++i) {
            if (payload[i] != Byte(kHeaderSize + i)) std::abort();
        }
    }

    const uint8_t* m_datagram;
    size_t m_length;
    bool m_fromTarget;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("QUARVENTA_FUZZ_COUNTS")) std::atexit(PrintHits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the sender (the target or another unit) and its port (mostly the
    // units' own); the rest is the datagram, so a frame that begins with the magic is reachable.
    const uint8_t pick = data[0];
    const bool fromTarget = pick & fuzzinput::kFromTarget;
    const Endpoint from{
        fromTarget ? CheckingHandler::kTarget : fuzzinput::kDispatchOther,
        static_cast<uint16_t>((pick & fuzzinput::kOtherPort) == fuzzinput::kOtherPort
                                  ? kUnitPort + 1 + (pick >> 3)
                                  : kUnitPort)};
    const uint8_t* datagram = data + 1;
    const size_t length = size - 1;

    CheckingHandler handler(datagram, length, fromTarget);
    if (!PassesPortTest(from)) {
        ++g_hits[kOtherPort];
        return 0;
    }
    DispatchFrame({datagram, length}, from, CheckingHandler::kTarget, handler);
    ++g_hits[kActivity];
    if (handler.toggles != 1) std::abort();
    return 0;
}

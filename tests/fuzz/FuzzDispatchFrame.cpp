// Arbitrary datagrams through the dispatcher; the handler checks what it is handed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/DispatchFrame.h"

using namespace quarventa::protocol;

namespace {

class CheckingHandler : public FrameHandler {
  public:
    void OnActivity() override { ++toggles; }
    void UpdateFromReport(const UnitInfo& r, InterfaceIndex) override {
        sink ^= r.name[0] ^ r.identity[11];
    }
    void OnConnectAck(Ipv4Address sender) override {
        if (sender != kTarget) std::abort();
    }
    void OnStatusReply(StatusPayload p) override { sink ^= p[0] ^ p[75]; }
    void OnNamesReply(NamesPayload p) override { sink ^= p[0] ^ p[127]; }
    void OnSubmitAck() override {}

    static constexpr Ipv4Address kTarget = Ipv4Address::FromOctets(10, 0, 0, 7);
    int toggles = 0;
    uint8_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the sender: the target or another unit.
    const Endpoint from{(size > 0 && (data[0] & 1)) ? CheckingHandler::kTarget
                                                    : Ipv4Address::FromOctets(10, 0, 0, 8),
                        kUnitPort};
    CheckingHandler handler;
    DispatchFrame({data, size}, from, CheckingHandler::kTarget, handler);
    if (handler.toggles != 1) std::abort();
    return 0;
}

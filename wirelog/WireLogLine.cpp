/*
 * Builds the JSON object for one datagram, envelope fields first and decoded ones after, and turns
 * such records into text.
 */
#include "WireLogLine.h"

namespace quarventa::wirelog {

Json RecordStart(std::chrono::system_clock::time_point time, std::string_view direction) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    return Json{{"time", static_cast<double>(micros) / 1e6}, {"direction", direction}};
}

Json DatagramRecord(const WireDatagram& datagram) {
    Json record = RecordStart(datagram.time, datagram.direction);
    record["peer"] = AddressText(datagram.peer.address);
    record["peerPort"] = datagram.peer.port;
    if (datagram.local) {
        record["local"] = AddressText(datagram.local->address);
        record["localPort"] = datagram.local->port;
    }
    record["interface"] = datagram.interface;
    record["length"] = datagram.bytes.size();
    record["bytes"] = HexText(datagram.bytes);
    if (!datagram.error.empty()) record["error"] = datagram.error;
    // update overwrites keys already present, so a decoded field of the same name would replace
    // one set above.
    record.update(DecodeDatagram(datagram.bytes));
    return record;
}

std::string LineText(const Json& record) {
    // Indent -1 gives the compact form, and newlines inside strings come out escaped, so a record
    // stays on one line.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quarventa::wirelog

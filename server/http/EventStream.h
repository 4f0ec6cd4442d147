#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Ipv4Address.h"
#include "server/EventLog.h"

namespace quarventa::server::http {

class HttpServer;

// A Server-Sent Events stream of the engine's events on a connection it took over: each event
// with its sequence number as the id, the ones a client missed replayed when it comes back with
// Last-Event-ID, a reset when they are no longer kept. The units it names are watched until it
// ends.
class EventStream : public std::enable_shared_from_this<EventStream> {
  public:
    EventStream(HttpServer& server, boost::beast::tcp_stream stream,
                std::vector<protocol::Ipv4Address> units, std::optional<uint64_t> lastEventId);
    void Start();

  private:
    bool Wanted(const LoggedEvent& event) const;
    void Queue(std::string text);
    void WriteNext();
    void KeepAlive();
    void Close();

    HttpServer& m_server;
    boost::beast::tcp_stream m_stream;
    boost::asio::steady_timer m_idle;
    std::vector<protocol::Ipv4Address> m_units;
    std::optional<uint64_t> m_lastEventId;
    EventLog::ListenerId m_listener = 0;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_closed = false;
    char m_probe = 0;
};

// "id: 7\nevent: unitHeard\ndata: {...}\n\n".
std::string EventText(const LoggedEvent& event);

}  // namespace quarventa::server::http

#include "EventStream.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "HttpServer.h"

namespace quarventa::server::http {

namespace beast = boost::beast;
namespace net = boost::asio;

std::string EventText(const LoggedEvent& event) {
    return "id: " + std::to_string(event.sequence) + "\nevent: " + event.kind +
           "\ndata: " + event.data + "\n\n";
}

EventStream::EventStream(HttpServer& server, beast::tcp_stream stream,
                         std::vector<protocol::Ipv4Address> units,
                         std::optional<uint64_t> lastEventId)
    : m_server(server),
      m_stream(std::move(stream)),
      m_idle(m_stream.get_executor()),
      m_units(std::move(units)),
      m_lastEventId(lastEventId) {}

void EventStream::Start() {
    m_stream.expires_never();
    // A client never sends more: a read that ends means it has gone. Begun before the first
    // write, so that it is never bound by a write's time (the stream's timeouts apply only to
    // the operations that are not under way when they are set).
    m_stream.async_read_some(
        net::buffer(&m_probe, 1),
        [self = shared_from_this()](beast::error_code, size_t) { self->Close(); });
    Queue(
        "HTTP/1.1 200 OK\r\nServer: quarventa\r\nContent-Type: text/event-stream\r\n"
        "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
        // How long a client waits before it comes back.
        "retry: 1000\n\n");
    std::weak_ptr<EventStream> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    std::vector<LoggedEvent> missed;
    const bool complete = m_server.Events().ReplayAndListen(
        m_lastEventId, missed,
        [&io, weak](const LoggedEvent& event) {
            net::post(io, [weak, event] {
                auto self = weak.lock();
                if (self && self->Wanted(event)) self->Queue(EventText(event));
            });
        },
        m_listener);
    if (!complete) {
        // Told so, a client reads the units afresh instead of trusting what it has.
        Queue("event: reset\ndata: {\"lastSequence\":" +
              std::to_string(m_server.Events().LastSequence()) + "}\n\n");
    }
    for (const LoggedEvent& event : missed) {
        if (Wanted(event)) Queue(EventText(event));
    }
    KeepAlive();
}

bool EventStream::Wanted(const LoggedEvent& event) const {
    if (m_units.empty()) return true;
    return std::find(m_units.begin(), m_units.end(), event.address) != m_units.end() ||
           std::find(m_units.begin(), m_units.end(), event.previous) != m_units.end();
}

void EventStream::Queue(std::string text) {
    if (m_closed) return;
    if (m_queue.size() >= m_server.Limits().streamBacklog) {
        // A client that does not keep up is let go rather than kept in memory without end.
        return Close();
    }
    m_queue.push_back(std::move(text));
    WriteNext();
}

void EventStream::WriteNext() {
    if (m_writing || m_queue.empty() || m_closed) return;
    m_writing = true;
    m_stream.expires_after(m_server.Limits().writeTime);
    net::async_write(m_stream, net::buffer(m_queue.front()),
                     [self = shared_from_this()](beast::error_code error, size_t) {
                         self->m_writing = false;
                         if (error) return self->Close();
                         self->m_queue.pop_front();
                         self->m_stream.expires_never();
                         self->WriteNext();
                     });
}

void EventStream::KeepAlive() {
    m_idle.expires_after(m_server.Limits().keepAlive);
    m_idle.async_wait([self = shared_from_this()](beast::error_code error) {
        if (error || self->m_closed) return;
        self->Queue(": keep-alive\n\n");
        self->KeepAlive();
    });
}

void EventStream::Close() {
    if (m_closed) return;
    m_closed = true;
    m_server.Events().StopListening(m_listener);
    m_idle.cancel();
    beast::error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_stream.close();
    m_server.ReleaseStream();
    UnitApi& api = m_server.Api();
    m_server.Engine().Post([&api, units = m_units] { api.EndStream(units); });
    m_server.Release(this);
}

}  // namespace quarventa::server::http

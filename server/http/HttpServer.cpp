#include "HttpServer.h"

#include <boost/asio/post.hpp>
#include <cstdio>

#include "HttpConnection.h"

namespace quarventa::server::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpServer::HttpServer(EngineThread& engine, UnitApi& api, EventLog& events, HttpCounts& counts,
                       GateRules rules, HttpLimits limits)
    : m_engine(engine),
      m_api(api),
      m_events(events),
      m_counts(counts),
      m_rules(std::move(rules)),
      m_limits(limits),
      m_acceptor(m_io) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Listen(const std::string& address, uint16_t port, std::string& error) {
    boost::system::error_code ec;
    const auto ip = net::ip::make_address_v4(address, ec);
    if (ec) {
        error = "'" + address + "' is not an IPv4 address";
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

void HttpServer::Start() {
    Accept();
    m_thread = std::thread([this] { m_io.run(); });
}

void HttpServer::Stop() {
    if (m_thread.joinable()) {
        net::post(m_io, [this] {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            m_io.stop();
        });
        m_thread.join();
    }
    // The thread is gone: the connections can go while their io_context is still there.
    m_alive.clear();
}

void HttpServer::Accept() {
    m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (!error) {
            const bool full = m_alive.size() >= m_limits.connections;
            auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
            Keep(connection);
            if (full) {
                connection->Refuse();
            } else {
                connection->Start();
            }
        }
        Accept();
    });
}

bool HttpServer::TakeStream() {
    if (m_streams >= m_limits.eventStreams) {
        return false;
    }
    ++m_streams;
    m_counts.SetEventStreams(m_streams);
    return true;
}

void HttpServer::ReleaseStream() {
    --m_streams;
    m_counts.SetEventStreams(m_streams);
}

void HttpServer::Keep(std::shared_ptr<void> alive) {
    const void* key = alive.get();
    m_alive.emplace(key, std::move(alive));
}

void HttpServer::Release(const void* alive) {
    m_alive.erase(alive);
}

void HttpServer::Log(const std::string& method, const std::string& path, int status) {
    std::string shown;
    for (const char c : path) {
        // What a client sends is not trusted to keep the log one line per request.
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    m_counts.Answered(status);
    std::lock_guard lock(m_logMutex);
    std::fprintf(stderr, "serve: %s %s %d\n", method.c_str(), shown.c_str(), status);
}

}  // namespace quarventa::server::http

#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "HttpLimits.h"
#include "server/EngineThread.h"
#include "server/EventLog.h"
#include "server/RequestGate.h"
#include "server/UnitApi.h"

namespace quarventa::server::http {

class HttpConnection;

// The HTTP front end: one thread of its own runs every connection's reads and writes; what a
// request asks of the units goes to the engine's thread as a task, and the answer comes back
// here. It only translates between HTTP and the API.
class HttpServer {
  public:
    HttpServer(EngineThread& engine, UnitApi& api, EventLog& events, HttpCounts& counts,
               GateRules rules, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; the reason in error when it cannot.
    bool Listen(const std::string& address, uint16_t port, std::string& error);
    void Start();
    // Closes every connection and ends the thread.
    void Stop();

    // On the front end's thread.
    boost::asio::io_context& Io() { return m_io; }
    EngineThread& Engine() { return m_engine; }
    UnitApi& Api() { return m_api; }
    EventLog& Events() { return m_events; }
    HttpCounts& Counts() { return m_counts; }
    const GateRules& Rules() const { return m_rules; }
    const HttpLimits& Limits() const { return m_limits; }
    // Event streams open or being opened; false when the limit is reached.
    bool TakeStream();
    void ReleaseStream();
    void Keep(std::shared_ptr<void> alive);
    void Release(const void* alive);
    // Any thread: one line per request, never with its headers; counted by status.
    void Log(const std::string& method, const std::string& path, int status);

  private:
    void Accept();

    EngineThread& m_engine;
    UnitApi& m_api;
    EventLog& m_events;
    HttpCounts& m_counts;
    const GateRules m_rules;
    const HttpLimits m_limits;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    // The connections and streams alive, on the front end's thread; cleared after Stop so
    // none outlives the io_context.
    std::map<const void*, std::shared_ptr<void>> m_alive;
    size_t m_connections = 0;
    size_t m_streams = 0;
    std::mutex m_logMutex;

    friend class HttpConnection;
};

}  // namespace quarventa::server::http

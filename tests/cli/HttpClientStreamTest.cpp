#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "cli/HttpClient.h"

namespace quarventa::cli {
namespace {

using namespace std::chrono_literals;

// A server on loopback whose event stream never pauses: comments as fast as the connection takes
// them, so the client's reads are always ready, also at the moment Ctrl+C comes. What a real
// server sends beyond the stream's headers (events, its checks of the request) is left out.
class EndlessStreamServer {
  public:
    EndlessStreamServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~EndlessStreamServer() {
        Stop();
        close(m_listener);
    }

    uint16_t Port() const { return m_port; }
    // Closes the stream under way and serves no more.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    void Serve() {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (poll(&ready, 1, 20) != 1) continue;
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
            std::string ticks;
            while (ticks.size() < 4096) ticks += ": tick\n\n";
            bool open = send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !m_stop) {
                open = send(connection, ticks.data(), ticks.size(), MSG_NOSIGNAL) > 0;
            }
            close(connection);
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(HttpClientStream, CtrlCEndsAStreamWhoseReadsAreAlwaysReady) {
    EndlessStreamServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string port = std::to_string(server.Port());
    // Each round Ctrl+C falls at another moment of the reads; a stream that went on reading past
    // it would never end, so the server is stopped after 10 s and the stream ends closed instead.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int interruption = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(interruption, 0);
        HttpClient client(ServerUrl{"127.0.0.1", port, "http://127.0.0.1:" + port}, "token",
                          interruption);
        int pieces = 0;
        auto ended = std::async(std::launch::async, [&] {
            return client.Stream("/api/v1/events", std::nullopt, {}, [&](std::string_view) {
                if (++pieces == 3 + round % 5) {
                    const uint64_t one = 1;
                    ASSERT_EQ(write(interruption, &one, sizeof one), 8);
                }
            });
        });
        if (ended.wait_for(10s) != std::future_status::ready) {
            server.Stop();
        }
        const auto end = ended.get();
        close(interruption);
        ASSERT_TRUE(std::holds_alternative<HttpClient::StreamEnd>(end));
        ASSERT_EQ(std::get<HttpClient::StreamEnd>(end), HttpClient::StreamEnd::Interrupted);
    }
}

}  // namespace
}  // namespace quarventa::cli

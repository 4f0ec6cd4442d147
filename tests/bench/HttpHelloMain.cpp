// The floor for the server's HTTP figures: Boost.Beast answering "hello" to every request, with the
// server's threading (one thread runs every connection) and the per-request work any sound server
// on this library does (a parser held to limits, a deadline on the read, keep-alive). What it
// leaves out is what the server adds: the gate, the hop to the engine's thread and the JSON.
//
// Usage: quarventa-bench-http-hello ADDRESS PORT [BYTES]   (prints "listening" once bound)
// BYTES: a body that long instead of "hello\n", to weigh the cost of the answer's size alone.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr uint32_t kHeaderBytes = 8 * 1024;
constexpr uint64_t kBodyBytes = 64 * 1024;
constexpr std::chrono::seconds kRequestTime{5};

class HelloConnection : public std::enable_shared_from_this<HelloConnection> {
  public:
    HelloConnection(tcp::socket socket, const std::string& body)
        : m_stream(std::move(socket)), m_body(body) {}

    void Read() {
        m_parser.emplace();
        m_parser->header_limit(kHeaderBytes);
        m_parser->body_limit(kBodyBytes);
        m_stream.expires_after(kRequestTime);
        bhttp::async_read(m_stream, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code error, size_t) {
                              if (!error) self->Answer();
                          });
    }

  private:
    void Answer() {
        const bool keepAlive = m_parser->get().keep_alive();
        auto message = std::make_shared<bhttp::response<bhttp::string_body>>(bhttp::status::ok, 11);
        message->set(bhttp::field::server, "hello");
        message->set(bhttp::field::content_type, "text/plain");
        message->body() = m_body;
        message->keep_alive(keepAlive);
        message->prepare_payload();
        bhttp::async_write(
            m_stream, *message,
            [self = shared_from_this(), message, keepAlive](beast::error_code error, size_t) {
                if (!error && keepAlive) self->Read();
            });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
    const std::string& m_body;
};

void Accept(tcp::acceptor& acceptor, const std::string& body) {
    acceptor.async_accept([&acceptor, &body](beast::error_code error, tcp::socket socket) {
        if (!error) std::make_shared<HelloConnection>(std::move(socket), body)->Read();
        Accept(acceptor, body);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: quarventa-bench-http-hello ADDRESS PORT [BYTES]\n");
        return 2;
    }
    const std::string body =
        argc == 4 ? std::string(std::strtoul(argv[3], nullptr, 10), 'x') + "\n" : "hello\n";
    net::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(net::ip::make_address_v4(argv[1]),
                                 static_cast<uint16_t>(std::atoi(argv[2])));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    std::printf("listening\n");
    std::fflush(stdout);
    Accept(acceptor, body);
    io.run();
    return 0;
}

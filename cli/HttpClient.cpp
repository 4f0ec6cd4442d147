#include "HttpClient.h"

#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>

namespace quarventa::cli {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The longest answer the CLI reads whole: the server's own largest documents are far smaller.
constexpr uint64_t kLongestAnswer = 4 * 1024 * 1024;
constexpr std::chrono::seconds kConnectTime{5};

http::request<http::string_body> MakeRequest(const ServerUrl& url, const std::string& token,
                                             std::string_view method, std::string_view target,
                                             const std::string& body) {
    http::request<http::string_body> request{
        http::string_to_verb(beast::string_view(method.data(), method.size())),
        beast::string_view(target.data(), target.size()), 11};
    request.set(http::field::host, url.host + ":" + url.port);
    request.set(http::field::user_agent, "quarventa-cli");
    request.set(http::field::accept, "application/json, text/event-stream");
    request.set(http::field::connection, "close");
    if (!token.empty()) {
        request.set(http::field::authorization, "Bearer " + token);
    }
    if (!body.empty()) {
        request.set(http::field::content_type, "application/json");
        request.body() = body;
    }
    request.prepare_payload();
    return request;
}

std::string Problem(const beast::error_code& error) {
    if (error == beast::error::timeout) return "it did not answer in time";
    return error.message();
}

// Resolves and connects within kConnectTime; the error when that fails.
beast::error_code Connect(net::io_context& io, beast::tcp_stream& stream, const ServerUrl& url) {
    beast::error_code result;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(url.host, url.port, result);
    if (result) return result;
    stream.expires_after(kConnectTime);
    stream.async_connect(endpoints,
                         [&](beast::error_code error, const tcp::endpoint&) { result = error; });
    io.run();
    io.restart();
    return result;
}

}  // namespace

std::variant<ServerUrl, Failure> ParseServerUrl(std::string_view text) {
    const auto usage = [&] {
        return Failure{ExitStatus::Usage, "--server " + std::string(text) +
                                              " is not http://HOST[:PORT] (the control "
                                              "server's address, http://127.0.0.1:8080)"};
    };
    constexpr std::string_view kScheme = "http://";
    if (!text.starts_with(kScheme)) return usage();
    std::string_view rest = text.substr(kScheme.size());
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty() || rest.find_first_of("/?#@ \t") != std::string_view::npos) return usage();
    ServerUrl url;
    const size_t colon = rest.rfind(':');
    url.host = std::string(rest.substr(0, colon));
    url.port = colon == std::string_view::npos ? "80" : std::string(rest.substr(colon + 1));
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(url.port.data(), url.port.data() + url.port.size(), port);
    if (url.host.empty() || error != std::errc() || end != url.port.data() + url.port.size() ||
        port == 0 || port > 65535) {
        return usage();
    }
    url.text = "http://" + url.host + ":" + url.port;
    return url;
}

HttpClient::HttpClient(ServerUrl url, std::string token, int interruptFd)
    : m_url(std::move(url)), m_token(std::move(token)), m_interruptFd(interruptFd) {}

std::variant<HttpClient::Answer, std::string> HttpClient::Send(std::string_view method,
                                                               std::string_view target,
                                                               const std::string& body,
                                                               std::chrono::milliseconds timeout) {
    net::io_context io;
    beast::tcp_stream stream(io);
    if (const auto error = Connect(io, stream, m_url)) return Problem(error);
    const auto request = MakeRequest(m_url, m_token, method, target, body);
    http::response_parser<http::string_body> parser;
    parser.body_limit(kLongestAnswer);
    beast::flat_buffer buffer;
    beast::error_code result;
    // One deadline for sending the request and reading the whole answer.
    stream.expires_after(timeout);
    http::async_write(stream, request, [&](beast::error_code error, size_t) {
        result = error;
        if (error) return;
        http::async_read(stream, buffer, parser,
                         [&](beast::error_code readError, size_t) { result = readError; });
    });
    io.run();
    if (result) return Problem(result);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return Answer{static_cast<int>(parser.get().result_int()), parser.get().body()};
}

std::variant<HttpClient::Answer, HttpClient::StreamEnd, std::string> HttpClient::Stream(
    std::string_view target, std::optional<uint64_t> lastEventId,
    const std::function<void()>& begun, const std::function<void(std::string_view)>& piece) {
    net::io_context io;
    beast::tcp_stream stream(io);
    if (const auto error = Connect(io, stream, m_url)) return Problem(error);
    auto request = MakeRequest(m_url, m_token, "GET", target, "");
    if (lastEventId) request.set("Last-Event-ID", std::to_string(*lastEventId));
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    beast::flat_buffer buffer;
    std::array<char, 4096> chunk{};
    std::optional<std::variant<Answer, StreamEnd, std::string>> end;
    std::string refusal;

    // Ctrl+C closes the connection, which ends the read under way.
    net::posix::stream_descriptor interrupt(io, dup(m_interruptFd));
    interrupt.async_wait(net::posix::descriptor_base::wait_read, [&](beast::error_code error) {
        if (error || end) return;
        end = StreamEnd::Interrupted;
        stream.cancel();
    });
    const auto finish = [&](std::variant<Answer, StreamEnd, std::string> how) {
        if (!end) end = std::move(how);
        interrupt.cancel();
        stream.cancel();
    };
    std::function<void()> readBody = [&] {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        http::async_read_some(stream, buffer, parser, [&](beast::error_code error, size_t) {
            // Ended meanwhile (Ctrl+C came while this read's data was already on its way): no
            // more reads, or the stream would go on past it.
            if (end) return;
            const size_t got = chunk.size() - parser.get().body().size;
            if (error == http::error::need_buffer) error = {};
            if (!error && got > 0) {
                if (parser.get().result() == http::status::ok) {
                    piece(std::string_view(chunk.data(), got));
                } else {
                    refusal.append(chunk.data(), got);
                }
            }
            const bool over =
                parser.is_done() || error == http::error::end_of_stream || error == net::error::eof;
            if (over) {
                if (parser.get().result() != http::status::ok) {
                    return finish(Answer{static_cast<int>(parser.get().result_int()), refusal});
                }
                return finish(StreamEnd::Closed);
            }
            if (error) return finish(Problem(error));
            if (refusal.size() > kLongestAnswer) return finish(std::string("an answer too long"));
            readBody();
        });
    };
    stream.expires_after(kConnectTime);
    http::async_write(stream, request, [&](beast::error_code error, size_t) {
        if (end) return;
        if (error) return finish(Problem(error));
        http::async_read_header(stream, buffer, parser, [&](beast::error_code readError, size_t) {
            if (end) return;
            if (readError) return finish(Problem(readError));
            // The events come when they come; the server sends a comment now and then.
            stream.expires_never();
            if (parser.get().result() == http::status::ok && begun) begun();
            readBody();
        });
    });
    io.run();
    return *end;
}

}  // namespace quarventa::cli

#include "HttpConnection.h"

#include <boost/asio/post.hpp>
#include <charconv>

#include "EventStream.h"
#include "HttpServer.h"
#include "server/RequestGate.h"

namespace quarventa::server::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;

namespace {

std::optional<std::string_view> Header(const bhttp::request<bhttp::string_body>& request,
                                       bhttp::field field) {
    const auto found = request.find(field);
    if (found == request.end()) return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

std::optional<uint64_t> LastEventId(const bhttp::request<bhttp::string_body>& request) {
    const auto found = request.find("Last-Event-ID");
    if (found == request.end()) return std::nullopt;
    const std::string_view text(found->value().data(), found->value().size());
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) {
        // Not one of ours: everything it may have missed is lost to it.
        return 0;
    }
    return id;
}

}  // namespace

HttpConnection::HttpConnection(HttpServer& server, net::ip::tcp::socket socket)
    : m_server(server), m_stream(std::move(socket)) {}

void HttpConnection::Start() {
    Read();
}

void HttpConnection::Refuse() {
    m_method = "-";
    m_path = "-";
    Respond(ErrorResponse(503, "busy", "the server has as many connections as it takes"), true);
}

void HttpConnection::Read() {
    m_parser.emplace();
    m_parser->header_limit(static_cast<uint32_t>(m_server.Limits().headerBytes));
    m_parser->body_limit(m_server.Limits().bodyBytes);
    // The whole request within the time, however slowly its bytes come.
    m_stream.expires_after(m_server.Limits().requestTime);
    bhttp::async_read(m_stream, m_buffer, *m_parser,
                      [self = shared_from_this()](beast::error_code error, size_t) {
                          self->OnRead(error);
                      });
}

void HttpConnection::OnRead(beast::error_code error) {
    m_method = "-";
    m_path = "-";
    if (error == bhttp::error::header_limit) {
        return Respond(ErrorResponse(431, "headers-too-large",
                                     "the request's headers are larger than 8 KiB"),
                       true);
    }
    if (error == bhttp::error::body_limit) {
        return Respond(ErrorResponse(413, "body-too-large", "the request's body is larger than 64 KiB"),
                       true);
    }
    if (error) {
        // The client closed, was too slow, or sent what is not HTTP: nothing more to say to it,
        // unless it sent something that looked like a request.
        if (error == bhttp::error::end_of_stream || error == beast::error::timeout ||
            error == net::error::connection_reset || error == net::error::operation_aborted) {
            return Close();
        }
        return Respond(ErrorResponse(400, "bad-request", "that is not an HTTP/1.1 request"), true);
    }
    Dispatch(m_parser->get());
}

void HttpConnection::Dispatch(const Request& request) {
    m_stream.expires_never();
    m_keepAlive = request.keep_alive();
    m_method = std::string(request.method_string());
    const std::string target(request.target());
    const size_t question = target.find('?');
    m_path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);

    GateRequest gate;
    gate.method = m_method;
    gate.path = m_path;
    gate.host = Header(request, bhttp::field::host);
    gate.origin = Header(request, bhttp::field::origin);
    gate.authorization = Header(request, bhttp::field::authorization);
    gate.contentType = Header(request, bhttp::field::content_type);
    gate.hasBody = !request.body().empty();
    if (!m_path.starts_with("/api/")) {
        return Respond(ErrorResponse(404, "not-found", "no such path: " + m_path), !m_keepAlive);
    }
    if (auto refusal = CheckRequest(m_server.Rules(), gate)) {
        // A refused change leaves nothing behind it worth reading on.
        return Respond(*refusal, true);
    }
    if (m_path == "/api/v1/events") {
        if (m_method != "GET") {
            ApiResponse response = ErrorResponse(405, "method-not-allowed", "this path takes GET only");
            response.headers.emplace_back("Allow", "GET");
            return Respond(response, !m_keepAlive);
        }
        return OpenStream(request, query);
    }
    ApiRequest api;
    api.method = m_method;
    api.path = m_path;
    api.query = query;
    api.contentType = std::string(gate.contentType.value_or(""));
    api.body = request.body();
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    UnitApi& unitApi = m_server.Api();
    m_server.Engine().Post([&io, &unitApi, api = std::move(api), weak] {
        unitApi.Handle(api, [&io, weak](ApiResponse response) {
            net::post(io, [weak, response = std::move(response)] {
                if (auto self = weak.lock()) self->Respond(response, !self->m_keepAlive);
            });
        });
    });
}

void HttpConnection::OpenStream(const Request& request, const std::string& query) {
    if (!m_server.TakeStream()) {
        return Respond(ErrorResponse(503, "busy", "the server has as many event streams as it takes"),
                       true);
    }
    const std::optional<uint64_t> lastId = LastEventId(request);
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    UnitApi& unitApi = m_server.Api();
    m_server.Engine().Post([&io, &unitApi, query, weak, lastId] {
        auto begun = unitApi.BeginStream(query);
        net::post(io, [weak, lastId, begun = std::move(begun)]() mutable {
            auto self = weak.lock();
            if (!self) {
                // Gone before its stream began: its units need no watching.
                return;
            }
            if (auto* error = std::get_if<ApiResponse>(&begun)) {
                self->m_server.ReleaseStream();
                return self->Respond(*error, true);
            }
            self->m_server.Log(self->m_method, self->m_path, 200);
            auto stream = std::make_shared<EventStream>(
                self->m_server, std::move(self->m_stream),
                std::move(std::get<std::vector<protocol::Ipv4Address>>(begun)), lastId);
            self->m_server.Keep(stream);
            self->m_server.Release(self.get());
            stream->Start();
        });
    });
}

void HttpConnection::Respond(const ApiResponse& response, bool close) {
    RespondText(response.status, "application/json",
                response.status == 204 ? std::string() : engine::Dump(response.body) + "\n", close,
                response.headers);
}

void HttpConnection::RespondText(int status, const std::string& type, std::string body, bool close,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
    m_server.Log(m_method, m_path, status);
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(status), 11);
    message->set(bhttp::field::server, "quarventa");
    message->set(bhttp::field::content_type, type);
    message->set(bhttp::field::cache_control, "no-store");
    message->set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : headers) {
        message->set(name, value);
    }
    message->body() = std::move(body);
    message->keep_alive(!close);
    message->prepare_payload();
    m_stream.expires_after(m_server.Limits().writeTime);
    bhttp::async_write(m_stream, *message,
                       [self = shared_from_this(), message, close](beast::error_code error, size_t) {
                           if (error || close) return self->Close();
                           self->Read();
                       });
}

void HttpConnection::Close() {
    beast::error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    m_stream.close();
    m_server.Release(this);
}

}  // namespace quarventa::server::http

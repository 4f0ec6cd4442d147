#include "HttpConnection.h"

#include <boost/asio/post.hpp>

#include "EventStream.h"
#include "HttpServer.h"
#include "RequestTranslation.h"

namespace quarventa::server::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;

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
    bhttp::async_read(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
}

void HttpConnection::OnRead(beast::error_code error) {
    m_method = "-";
    m_path = "-";
    if (error == bhttp::error::header_limit) {
        return Respond(
            ErrorResponse(431, "headers-too-large", "the request's headers are larger than 8 KiB"),
            true);
    }
    if (error == bhttp::error::body_limit) {
        return Respond(
            ErrorResponse(413, "body-too-large", "the request's body is larger than 64 KiB"), true);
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
    TranslatedRequest translated = Translate(request, m_server.Rules());
    m_method = translated.api.method;
    m_path = translated.api.path;
    if (translated.refusal) {
        // A refused change leaves nothing behind it worth reading on.
        const bool close = translated.refusal->status != 404 || !m_keepAlive;
        return Respond(*translated.refusal, close);
    }
    switch (translated.route) {
        case Route::Metrics:
            return ServeMetrics();
        case Route::Events:
            return OpenStream(translated.api.query, translated.lastEventId);
        case Route::Api:
            break;
    }
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    UnitApi& unitApi = m_server.Api();
    m_server.Engine().Post([&io, &unitApi, api = std::move(translated.api), weak] {
        unitApi.Handle(api, [&io, weak](ApiResponse response) {
            net::post(io, [weak, response = std::move(response)] {
                if (auto self = weak.lock()) self->Respond(response, !self->m_keepAlive);
            });
        });
    });
}

void HttpConnection::ServeMetrics() {
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    UnitApi& unitApi = m_server.Api();
    EngineThread& engine = m_server.Engine();
    HttpCounts& counts = m_server.Counts();
    engine.Post([&io, &unitApi, &engine, &counts, weak] {
        std::string text = unitApi.Metrics(engine.Tap(), counts);
        net::post(io, [weak, text = std::move(text)]() mutable {
            if (auto self = weak.lock()) {
                self->RespondText(200, "text/plain; version=0.0.4; charset=utf-8", std::move(text),
                                  !self->m_keepAlive);
            }
        });
    });
}

void HttpConnection::OpenStream(const std::string& query, std::optional<uint64_t> lastId) {
    if (!m_server.TakeStream()) {
        return Respond(
            ErrorResponse(503, "busy", "the server has as many event streams as it takes"), true);
    }
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    net::io_context& io = m_server.Io();
    UnitApi& unitApi = m_server.Api();
    HttpServer* server = &m_server;
    m_server.Engine().Post([&io, &unitApi, query, weak, lastId, server] {
        auto begun = unitApi.BeginStream(query);
        net::post(io, [weak, lastId, server, &unitApi, begun = std::move(begun)]() mutable {
            auto self = weak.lock();
            if (!self) {
                // Gone before its stream began (the server is stopping): nothing to watch for it.
                server->ReleaseStream();
                if (auto* units = std::get_if<std::vector<protocol::Ipv4Address>>(&begun)) {
                    server->Engine().Post([&unitApi, units = *units] { unitApi.EndStream(units); });
                }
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
    bhttp::async_write(
        m_stream, *message,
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

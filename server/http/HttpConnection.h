#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/ApiMessage.h"

namespace quarventa::server::http {

class HttpServer;

// One client's connection: reads a request within the limits, passes it through the gate and
// to the API on the engine's thread, writes the answer, and reads the next one. An event stream
// takes the connection over.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(HttpServer& server, boost::asio::ip::tcp::socket socket);
    // Reads requests until the client closes or breaks a limit.
    void Start();
    // Answers 503 to whatever comes, then closes: the server is full.
    void Refuse();

  private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void Read();
    void OnRead(boost::beast::error_code error);
    void Dispatch(const Request& request);
    void OpenStream(const std::string& query, std::optional<uint64_t> lastId);
    void ServeMetrics();
    void Respond(const ApiResponse& response, bool close);
    void RespondText(int status, const std::string& type, std::string body, bool close,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
    void Close();

    HttpServer& m_server;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::string m_method;
    std::string m_path;
    bool m_keepAlive = false;
};

}  // namespace quarventa::server::http

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ExitStatus.h"

namespace quarventa::cli {

// Where a control server answers: http://HOST[:PORT][/], as given to --server.
struct ServerUrl {
    std::string host;
    std::string port;
    // As the messages name it, http://HOST:PORT.
    std::string text;
};

// A usage error when the text is not such a URL.
std::variant<ServerUrl, Failure> ParseServerUrl(std::string_view text);

// HTTP/1.1 to the control server, one connection per request, over Boost.Beast. Every wait has
// a deadline, and a stream also ends at Ctrl+C. The token goes in the Authorization header of
// each request and nowhere else: no message of this class holds it.
class HttpClient {
  public:
    struct Answer {
        int status = 0;
        std::string body;
    };
    // What ended a stream that had begun.
    enum class StreamEnd { Interrupted, Closed };

    // interruptFd: readable once Ctrl+C was pressed (Interruption::Fd).
    HttpClient(ServerUrl url, std::string token, int interruptFd);

    const ServerUrl& Url() const { return m_url; }

    // The answer, or in words why none came (refused, timed out ...). A body is sent as JSON.
    std::variant<Answer, std::string> Send(std::string_view method, std::string_view target,
                                           const std::string& body,
                                           std::chrono::milliseconds timeout);

    // A GET whose answer goes on (an event stream), from after lastEventId when one is given:
    // begun is called once it has begun, then each piece of the body is handed to piece as it
    // comes. An answer other than 200 comes back whole; a stream ends at Ctrl+C or when the
    // server closes it; the string says why it could not begin or broke off.
    std::variant<Answer, StreamEnd, std::string> Stream(
        std::string_view target, std::optional<uint64_t> lastEventId,
        const std::function<void()>& begun, const std::function<void(std::string_view)>& piece);

  private:
    ServerUrl m_url;
    std::string m_token;
    int m_interruptFd;
};

}  // namespace quarventa::cli

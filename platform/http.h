// The one network operation the engine needs: an HTTP POST. The engine core only sees this interface;
// a backend (platform/backends/http/) makes the call.
#pragma once

#include <functional>
#include <string>

namespace eng {

struct HttpRequest {
    std::string url;
    std::string body;
    std::string contentType = "application/json";
    std::string contentEncoding;  // e.g. "gzip" when the body is compressed; empty: none
    std::string userAgent;        // empty: the backend's own
    std::string basicAuthUser;    // empty: no authorization header; the password is always empty
    double timeoutSeconds = 10;
};

struct HttpResponse {
    int status = 0;         // 0: no complete answer (refused, reset, timed out, cancelled)
    std::string error;      // why, when status is 0
    double retryAfter = 0;  // seconds the answer's Retry-After asks for (seconds or a date); 0: none
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Blocks until the answer, the timeout or `cancelled()` turning true (asked about every few tens of
    // milliseconds). Never throws for network failures.
    virtual HttpResponse post(const HttpRequest& request, const std::function<bool()>& cancelled) = 0;
};

}  // namespace eng

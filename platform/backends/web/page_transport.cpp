/*
 * Sends an HTTP POST through a synchronous XMLHttpRequest behind the HttpTransport interface.
 * post() hands C strings to the JavaScript function, which returns the HTTP status, or 0 after
 * writing a reason into the caller's buffer. An answer such as 404 or 500 is still a status, and
 * sets no error.
 */
#include "platform/backends/web/page_transport.h"

#include <emscripten.h>

#include <string>

namespace eng::web {

namespace {

// clang-format off
// The status, or 0 with the reason in `error`.
EM_JS(int, naval_http_post, (const char* url, const char* body, const char* type, const char* user, char* error,
                             int errorSize), {
    try {
        const x = new XMLHttpRequest();
        x.open("POST", UTF8ToString(url), false);
        x.setRequestHeader("Content-Type", UTF8ToString(type));
        const u = UTF8ToString(user);
        // btoa takes only characters up to 255, so the name is first turned into one character per
        // UTF-8 byte: "é" becomes two. Nothing follows the colon, so the password is empty.
        if (u) x.setRequestHeader("Authorization", "Basic " + btoa(unescape(encodeURIComponent(u + ":"))));
        x.send(UTF8ToString(body));
        if (x.status === 0) {
            stringToUTF8("no answer", error, errorSize);
            return 0;
        }
        return x.status;
    } catch (e) {
        stringToUTF8(String(e && e.message || e), error, errorSize);
        return 0;
    }
});
// clang-format on

class PageTransport : public HttpTransport {
public:
    HttpResponse post(const HttpRequest& r, const std::function<bool()>& cancelled) override {
        HttpResponse out;
        // Asked once, before sending: the request blocks the thread, so it cannot be cancelled
        // midway.
        if (cancelled && cancelled()) {
            out.error = "cancelled";
            return out;
        }
        char error[256] = {};
        out.status = naval_http_post(r.url.c_str(), r.body.c_str(), r.contentType.c_str(),
                                     r.basicAuthUser.c_str(), error, int(sizeof error));
        if (out.status == 0) out.error = error;
        return out;
    }
};

}  // namespace

std::unique_ptr<HttpTransport> makePageTransport() {
    return std::make_unique<PageTransport>();
}

}  // namespace eng::web

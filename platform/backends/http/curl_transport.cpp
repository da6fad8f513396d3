/*
 * Sends one HTTP POST at a time through libcurl and turns the outcome into an HttpResponse. The
 * constructor makes one easy and one multi handle that serve every post: post() resets the easy
 * handle, fills it from the request and drives it through the multi handle, asking between steps
 * whether to stop. The multi handle holds the connection cache, so a later post to the same host
 * can reuse an open connection. A failed or cancelled transfer comes back as status 0 with a
 * reason; an HTTP error status comes back as a normal response.
 */
#include "platform/backends/http/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace eng {

namespace {

// libcurl takes any return value other than the full byte count as a write error and would fail
// the transfer, so the whole block is claimed.
size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

class CurlTransport : public HttpTransport {
public:
    CurlTransport() {
        // Not thread-safe itself, so done once for the process; curl_global_cleanup is never needed.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
    }
    ~CurlTransport() override {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }

    HttpResponse post(const HttpRequest& request, const std::function<bool()>& cancelled) override {
        if (!multi_ || !easy_) return {0, "cannot start libcurl"};
        CURL* e = easy_;
        curl_easy_reset(e);
        char errorText[CURL_ERROR_SIZE] = {};
        curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str());
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before the body
        if (!request.contentEncoding.empty())
            headers = curl_slist_append(headers, ("Content-Encoding: " + request.contentEncoding).c_str());
        if (!request.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the body, so the request must stay unchanged
        // until the handle is removed below.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        // 2.5 seconds becomes 2500; a value that rounds to 0 means no time limit to libcurl.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::lround(request.timeoutSeconds * 1000)));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // signals are the game's, and this runs off its thread
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardBody);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        if (!request.basicAuthUser.empty()) {
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(e, CURLOPT_USERNAME, request.basicAuthUser.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, "");
        }

        curl_multi_add_handle(multi_, e);
        CURLcode result = CURLE_OK;
        bool done = false;
        bool stopped = false;
        while (!done) {
            int running = 0;
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
                if (m->msg == CURLMSG_DONE) {
                    result = m->data.result;
                    done = true;
                }
            }
            // Tested before `cancelled`, so a transfer that has just finished is reported with its
            // real result.
            if (done) break;
            if (cancelled && cancelled()) {
                stopped = true;
                break;
            }
            // Sleeps until a socket is ready or 50 ms have passed, which bounds how long a
            // cancellation waits to be noticed here.
            curl_multi_poll(multi_, nullptr, 0, 50, nullptr);
        }
        curl_multi_remove_handle(multi_, e);
        // The list is not copied by libcurl, so it is freed only after the handle has left the
        // multi handle.
        curl_slist_free_all(headers);

        if (stopped) return {0, "cancelled"};
        if (result != CURLE_OK) return {0, errorText[0] ? errorText : curl_easy_strerror(result)};
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t retryAfter = 0;  // libcurl reads both forms of the header (seconds, or a date)
        curl_easy_getinfo(e, CURLINFO_RETRY_AFTER, &retryAfter);
        return {int(status), status ? "" : "no status", double(std::max<curl_off_t>(retryAfter, 0))};
    }

private:
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpTransport> makeCurlTransport() {
    return std::make_unique<CurlTransport>();
}

}  // namespace eng

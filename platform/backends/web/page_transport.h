// eng::HttpTransport on the page. The transport's seam is a blocking call and the page has one thread,
// where a browser blocks only through a synchronous XMLHttpRequest (emscripten_fetch waits only off the
// main thread): so a post holds the frame until the answer. The analytics uploader posts one small batch
// at a time; on a loopback or nearby endpoint that is a millisecond or two.
#pragma once

#include <memory>

#include "platform/http.h"

namespace eng::web {

std::unique_ptr<HttpTransport> makePageTransport();

}  // namespace eng::web

// HTTP POST over libcurl: the network backend behind eng::HttpTransport.
#pragma once

#include <memory>

#include "platform/http.h"

namespace eng {

// One transport serves one thread at a time (the uploader's); it keeps its connection open between
// requests.
std::unique_ptr<HttpTransport> makeCurlTransport();

}  // namespace eng

// The Java bridge's test page: the ad SDK's requests through the web bridge, one delivery per animation
// frame as the game's loop makes them, with what reaches the game shown to the test on `Module.seen`.
#include <emscripten.h>

#include <string>

#include "platform/backends/web/web_java_bridge.h"
#include "platform/log.h"
#include "services/ad_bridge.h"

namespace {

eng::web::WebJavaBridge* bridge = nullptr;
eng::Log* logged = nullptr;
size_t shownLines = 0;
int frame = 0;

void show(const std::string& what) {
    EM_ASM({ Module.seen.push(UTF8ToString($0)); }, what.c_str());
}

void onFrame() {
    ++frame;
    bridge->deliverPending(frame / 60.0, *logged);
    const auto& lines = logged->lines();
    for (; shownLines < lines.size(); ++shownLines) show("log " + lines[shownLines]);
}

}  // namespace

extern "C" {

// A rewarded video as the shop's button asks for it; its results are shown with the frame they reach.
EMSCRIPTEN_KEEPALIVE void page_show_video(int request) {
    Pelo::Sdk::showVideo(*bridge, [request](Pelo::AdState s) {
        show("video " + std::to_string(request) + " " + std::to_string(int(s)) + " frame " +
             std::to_string(frame));
    });
    show("asked " + std::to_string(request) + " frame " + std::to_string(frame));
}

EMSCRIPTEN_KEEPALIVE int page_channel() {
    return int(Pelo::Sdk::getChannel(*bridge));
}

EMSCRIPTEN_KEEPALIVE void page_call(const char* cls, const char* method) {
    if (auto c = bridge->findClass(cls)) c->callStatic(method, {std::string("text ✓"), int32_t(-7)});
}

EMSCRIPTEN_KEEPALIVE int page_proxies_held() {
    return int(bridge->proxiesHeld());
}

EMSCRIPTEN_KEEPALIVE int page_frame() {
    return frame;
}
}

int main() {
    EM_ASM({ Module.seen = []; });
    bridge = new eng::web::WebJavaBridge();
    logged = new eng::Log();
    emscripten_set_main_loop(onFrame, 0, 0);
}

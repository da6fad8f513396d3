#include "services/metrica.h"

namespace {

// The seven values every battle event opens with; the fixed ones never vary in this game.
eng::AnalyticsParams levelParams(const std::string& level_name, int level_count) {
    return {{"level_name", level_name}, {"level_count", int64_t{level_count}}, {"level_diff", "easy"},
            {"level_loop", int64_t{1}}, {"level_random", int64_t{1}},          {"level_type", "normal"},
            {"game_mode", "classic"}};
}

}  // namespace

void Metrica::describe(eng::TypeBuilder<Metrica>& b) {
    b.op("tutorial", &Metrica::tutorial);
}

void Metrica::onStart() {
    eng::Engine& e = engine();
    // A second boot (the boot scene loaded again) must not leave two hosts reporting every event
    // twice: the host that came first stays, the newcomer goes.
    for (eng::Object* root : e.roots()) {
        if (root == &object() || root->destroyPending()) continue;
        if (Metrica* other = root->getComponentInChildren<Metrica>(true); other && other != this) {
            e.destroy(&object());
            e.loadScene("Menu");
            return;
        }
    }
    e.keepAcrossLoads(object());
    e.loadScene("Menu");
}

void Metrica::level_start(int /*level_number*/, std::string level_name, int level_count) {
    eng::AnalyticsClient& client = engine().analytics();
    client.reportEvent("level_start", levelParams(level_name, level_count));
    client.flush();
}

void Metrica::level_finish(int /*level_number*/, std::string level_name, int level_count, std::string winlose,
                           int progress, int timer, int continues) {
    eng::AnalyticsParams p = levelParams(level_name, level_count);
    p.add("result", winlose);
    p.add("progress", int64_t{winlose == "win" ? 100 : progress});
    p.add("time", int64_t{timer});
    p.add("continue", int64_t{continues});
    eng::AnalyticsClient& client = engine().analytics();
    client.reportEvent("level_finish", p);
    client.flush();
}

void Metrica::skin_unlock(std::string skin_type, std::string skin_name, std::string skin_rarity,
                          std::string unlock_type) {
    eng::AnalyticsParams p{{"skin_type", std::move(skin_type)},
                           {"skin_name", std::move(skin_name)},
                           {"skin_rarity", std::move(skin_rarity)},
                           {"unlock_type", std::move(unlock_type)}};
    // Purchases are not flushed: they go out with the next tutorial step or battle event.
    engine().analytics().reportEvent("skin_unlock", p);
}

void Metrica::tutorial(std::string step_name) {
    eng::AnalyticsParams p{{"step_name", std::move(step_name)}};
    eng::AnalyticsClient& client = engine().analytics();
    client.reportEvent("tutorial", p);
    client.flush();
}

Metrica* Metrica::Find(eng::Engine& e) {
    eng::Object* host = e.find("AnalyticsHost");
    return host ? host->getComponent<Metrica>() : nullptr;
}

REGISTER_COMPONENT(Metrica);

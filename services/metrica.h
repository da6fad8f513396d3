// The analytics host: lives on the boot scene's object "AnalyticsHost", keeps that object alive
// across every later scene load, goes on to "Menu", and owns the event vocabulary the game reports
// (event names, parameter keys and their fixed values). Callers find it through "AnalyticsHost".
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

class Metrica : public eng::Component {
public:
    // No fields: the host carries only behaviour.
    static void describe(eng::TypeBuilder<Metrica>& b);

    void onStart() override;

    // "level_start", flushed at once. `level_number` is accepted for the callers' sake, not sent.
    void level_start(int level_number, std::string level_name, int level_count);
    // "level_finish", flushed at once: the seven "level_start" values, then result, progress
    // (100 whenever `winlose` is "win"), time and continue.
    void level_finish(int level_number, std::string level_name, int level_count, std::string winlose,
                      int progress, int timer, int continues);
    // "skin_unlock", not flushed: it goes out with the next flush.
    void skin_unlock(std::string skin_type, std::string skin_name, std::string skin_rarity,
                     std::string unlock_type);
    // "tutorial" with its one "step_name", flushed at once (the tutorials may also call the client).
    void tutorial(std::string step_name);

    // The component on the object "AnalyticsHost", or null when the game runs without it.
    static Metrica* Find(eng::Engine& e);
};

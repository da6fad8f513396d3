// A small engine for tests: in-memory profile, recording analytics, scenes written in the test.
#pragma once

#include <memory>
#include <string>

#include "platform/engine.h"

struct TestWorld {
    eng::MemoryStore store;
    std::unique_ptr<eng::RecordingAnalytics> analytics;
    std::unique_ptr<eng::Engine> engine;

    explicit TestWorld(uint64_t seed = 1, std::string scenesDir = NAVAL_SOURCE_DIR "/scenes") {
        eng::EngineConfig cfg;
        cfg.scenesDir = std::move(scenesDir);
        cfg.seed = seed;
        cfg.store = &store;
        engine = std::make_unique<eng::Engine>(cfg);
        // The client logs to the engine's log, so it is made once the engine is there; it outlives the
        // engine (declared before it).
        analytics = std::make_unique<eng::RecordingAnalytics>(&engine->log());
        engine->setAnalytics(analytics.get());
    }
    eng::Engine& e() { return *engine; }
    // Loads a scene given as JSON text under the name `name`.
    void load(const std::string& json, const std::string& name = "test") {
        engine->loadSceneFromText(name, json, "<" + name + ">");
    }
    void frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine->frame(dt);
    }
    // Runs whole frames until `seconds` of game time have passed.
    void run(float seconds, float dt = 1.0f / 60.0f) {
        double end = engine->time().gameTime + seconds - 1e-6;
        while (engine->time().gameTime < end) engine->frame(dt);
    }
    eng::Object* find(const std::string& name) { return engine->find(name); }
};

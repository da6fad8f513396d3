// Barrel spawners: each keeps one barrel at its place. It makes the barrel, holds its timer while the
// barrel is there, and makes a new one `respawnTime` seconds after the barrel has gone, whoever took
// it. The ship actor recognises a barrel only by the name the spawner gives it.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

// The shared spawner step; the two components differ only in the name they give their barrels.
class BarrelSpawner : public eng::Component {
public:
    eng::ObjectRef box;         // the barrel template (tag "Item", a collider the ships' triggers see)
    float respawnTime = 0;      // seconds from a barrel's disappearance to the next one
    eng::ObjectRef boxCurrent;  // the barrel made last; absent once it is destroyed
    float timer = 0;            // seconds left before a new barrel

protected:
    template <class T>
    static void describeSpawner(eng::TypeBuilder<T>& b) {
        b.field("box", &BarrelSpawner::box)
            .field("respawnTime", &BarrelSpawner::respawnTime)
            .field("boxCurrent", &BarrelSpawner::boxCurrent)
            .field("timer", &BarrelSpawner::timer);
    }
    void spawnerStep(const char* barrelName);

private:
    bool warnedNoTemplate_ = false;
};

// Experience barrels, named "ExpBarrel".
class BoxRespawn : public BarrelSpawner {
public:
    static constexpr const char* kBarrelName = "ExpBarrel";
    static void describe(eng::TypeBuilder<BoxRespawn>& b) { describeSpawner(b); }
    void onFrame() override { spawnerStep(kBarrelName); }
};

// Repair barrels, named "HpBarrel".
class HpRespawn : public BarrelSpawner {
public:
    static constexpr const char* kBarrelName = "HpBarrel";
    static void describe(eng::TypeBuilder<HpRespawn>& b) { describeSpawner(b); }
    void onFrame() override { spawnerStep(kBarrelName); }
};

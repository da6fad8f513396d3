#include "battle/pickups.h"

void BarrelSpawner::spawnerStep(const char* barrelName) {
    eng::Engine& e = engine();
    timer -= e.time().frameTime;
    if (timer < 0 && !boxCurrent) {
        if (const eng::Object* tpl = box.get()) {
            // Not a child of the spawner: the barrel must not move or vanish with it.
            if (eng::Object* barrel = e.clone(*tpl, object().position(), tpl->rotation(), nullptr)) {
                barrel->setName(barrelName);
                boxCurrent = barrel;
            }
        } else if (!warnedNoTemplate_) {
            warnedNoTemplate_ = true;
            e.log().write(object().name + " has no barrel template");
        }
    }
    if (boxCurrent) timer = respawnTime;
}

REGISTER_COMPONENT(BoxRespawn);
REGISTER_COMPONENT(HpRespawn);

#include "progression/tutorial.h"

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "platform/display.h"
#include "progression/menu_manager.h"
#include "services/profile.h"

using eng::Object;

namespace {

// Seconds the closing message stays before the tutorial battle ends.
constexpr float kClosingTime = 2;

// Every tutorial step is reported as "tutorial" with its "step_name" and flushed at once.
void reportTutorialStep(eng::Engine& e, const std::string& stepName) {
    eng::AnalyticsClient& a = e.analytics();
    a.reportEvent("tutorial", {{"step_name", stepName}});
    a.flush();
}

}  // namespace

void TutorialManager::describe(eng::TypeBuilder<TutorialManager>& b) {
    b.field("STEP1", &TutorialManager::STEP1)
        .field("STEP2", &TutorialManager::STEP2)
        .field("STEP3", &TutorialManager::STEP3)
        .field("EnemyShip", &TutorialManager::EnemyShip)
        .field("stage", &TutorialManager::stage)
        .field("timer", &TutorialManager::timer);
}

void TutorialManager::onStart() {
    eng::setActive(STEP2, false);
    eng::setActive(STEP3, false);
}

// The stages are checked in order within one frame, so that a joystick already held on the first
// frame passes both the start and the steering stage at once.
void TutorialManager::onFrame() {
    // The tutorial battle never ends by itself: a player whose ship sank (sailing out of the zone,
    // say) would be left with no ship and a step that cannot be done. The lesson starts over.
    if (stage >= 1 && stage <= 2) {
        GameManager* gm = GameManager::Find(engine());
        eng::Object* ship = gm ? gm->Character.get() : nullptr;
        const Controll* actor = ship ? ship->getComponent<Controll>() : nullptr;
        if (gm && !gm->Character.isNull() && (!ship || (actor && actor->sunk()))) {
            engine().log().write("TutorialManager: the player's ship sank, starting the tutorial again");
            stage = 4;
            engine().loadScene(engine().sceneName());
            return;
        }
    }
    if (stage == 0) {
        eng::setActive(EnemyShip, false);
        stage = 1;
        playSound();
        report("01_start_tutorial");
    }
    if (stage == 1) {
        const eng::Input& in = engine().input();
        if (in.axis("Horizontal") != 0 || in.axis("Vertical") != 0) {
            playSound();
            if (Object* s = STEP1.get()) engine().destroy(s);
            stage = 2;
            eng::setActive(STEP2, true);
            eng::setActive(EnemyShip, true);
            report("02_movement_completed");
        }
    }
    // The ship actor destroys a sunk ship's object, so the handle reads as absent from then on.
    if (stage == 2 && !EnemyShip) {
        playSound();
        stage = 3;
        eng::setActive(STEP2, false);
        eng::setActive(STEP3, true);
        report("03_attack_completed");
    }
    if (stage == 3) {
        timer += engine().time().frameTime;
        if (timer > kClosingTime) {
            stage = 4;
            if (GameManager* gm = GameManager::Find(engine())) {
                gm->LevelFinish("EndTutorial");
            } else {
                // Without the match manager the player would be held in the tutorial for good.
                engine().log().write("TutorialManager: no GameManager, loading \"1\"");
                engine().loadScene("1");
            }
        }
    }
}

void TutorialManager::report(const std::string& stepName) {
    reportTutorialStep(engine(), stepName);
}

void TutorialManager::playSound() {
    if (auto* s = object().getComponent<eng::AudioSource>()) s->play();
}

REGISTER_COMPONENT(TutorialManager);

void TutorialMenu::describe(eng::TypeBuilder<TutorialMenu>& b) {
    b.field("step1", &TutorialMenu::step1)
        .field("step2", &TutorialMenu::step2)
        .field("step", &TutorialMenu::step)
        .field("timer", &TutorialMenu::timer)
        .field("MM", &TutorialMenu::MM);
}

void TutorialMenu::onStart() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    MM = MenuManager::Find(e);
    step = 1;
    if (store.getInt(ProfileKey::TutorMenu) == 1) {
        e.destroy(this);
        return;
    }
    if (store.getInt(ProfileKey::StartCounts) != 1) {
        e.destroy(&object());
        return;
    }
    if (!MM) {
        // Without the menu manager neither the grant nor the ships panel can happen.
        e.log().write("TutorialMenu: no MenuManager, the menu tutorial waits for the next menu");
        e.destroy(this);
        return;
    }
    eng::setActive(step1, true);
    // The tutorial starts again on every menu load until it is finished (a restart during it, or a
    // battle started instead); its gold is paid only the first time.
    if (store.getInt(ProfileKey::TutorMenuGold) == 0) {
        // The "paid" mark and the gold are one durable write: a kill between them would lose the
        // grant for good.
        eng::ProfileStore::Batch grant(store);
        store.setInt(ProfileKey::TutorMenuGold, 1);
        MM->SetGold(kGrant);
        grant.commit();
    }
    reportTutorialStep(e, "04_start_tutorial_upgrade");
}

void TutorialMenu::onFrame() {
    eng::Engine& e = engine();
    MenuManager* mm = MM.get();
    if (step == 1 && mm && mm->curMode == "Ships") {
        step = 2;
        eng::setActive(step2, true);
        eng::setActive(step1, false);
        reportTutorialStep(e, "05_tap_to_ships_button");
    }
    if (step == 2) {
        timer += e.time().frameTime;
        if (timer > kWindowDelay && e.find("UpgradeWindow")) {
            eng::ProfileStore& store = e.store();
            // Done and the rotation moved on together, so a restart never finds one without the other.
            eng::ProfileStore::Batch done(store);
            store.setInt(ProfileKey::TutorMenu, 1);
            store.setInt(ProfileKey::StartCounts, 2);
            done.commit();
            e.destroy(&object());
            reportTutorialStep(e, "06_item_upgraded");
        }
    }
}

void MiniTutor::describe(eng::TypeBuilder<MiniTutor>& b) {
    b.field("tutors", &MiniTutor::tutors).field("level", &MiniTutor::level).field("timer", &MiniTutor::timer);
}

void MiniTutor::onStart() {
    if (tutors.empty()) {
        engine().log().write("MiniTutor: no hints to show");
        return;
    }
    const int32_t i = engine().random().rangeInt(0, int32_t(tutors.size()));
    if (Object* hint = tutors[size_t(i)].get())
        hint->setActive(true);
    else
        engine().log().write("MiniTutor: hint " + std::to_string(i) + " is missing");
}

void MiniTutor::onFrame() {
    timer += engine().time().frameTime;
    if (timer > kDelay && !loading_) {
        loading_ = true;
        engine().loadScene(level);
    }
}

REGISTER_COMPONENT(TutorialMenu);
REGISTER_COMPONENT(MiniTutor);

#include "progression/reward_scene.h"

#include <algorithm>
#include <string>

#include "platform/display.h"
#include "services/profile.h"

namespace {

constexpr int32_t kLossBase = 140;
constexpr int32_t kLossPerPlace = 15;
constexpr int32_t kLeastReward = 5;  // place 9, the last place the formula pays for
constexpr int32_t kLastBattle = 3;   // the rotation runs "1", "2", "3", then "1" again

void setNamedLabel(eng::Engine& e, const char* name, const std::string& text) {
    if (!eng::setLabelText(e.find(name), text))
        e.log().write(std::string("RewardScene: no text label \"") + name + "\"");
}

void destroyByName(eng::Engine& e, const char* name) {
    if (eng::Object* o = e.find(name)) e.destroy(o);
}

}  // namespace

int32_t RewardScene::Reward(int32_t place) {
    if (place <= 1) return kWinReward;
    // 64-bit so that a place edited into the store far out of range cannot overflow.
    const int64_t loss = int64_t(kLossBase) - int64_t(kLossPerPlace) * place;
    // Place 2 gives 140 - 30 = 110 and place 9 gives 5; place 10 would give -10 and is raised to
    // 5.
    return int32_t(std::max<int64_t>(loss, kLeastReward));
}

void RewardScene::describe(eng::TypeBuilder<RewardScene>& b) {
    b.op("ButtonMainMenu", &RewardScene::ButtonMainMenu).op("ButtonNext", &RewardScene::ButtonNext);
}

void RewardScene::onStart() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    setNamedLabel(e, "t_kills", std::to_string(store.getInt(ProfileKey::kills)));
    const int32_t p = store.getInt(ProfileKey::place);
    if (p >= 2) {
        destroyByName(e, "b_next");
        setNamedLabel(e, "t_status", "你输了");
    } else {
        destroyByName(e, "b_tryagain");
    }
    const int32_t reward = Reward(p);
    {
        // One durable write, like every grant, so the pay-out stays whole if more joins it.
        eng::ProfileStore::Batch payOut(store);
        Profile::Add(store, ProfileKey::Gold, reward);
        payOut.commit();
    }
    setNamedLabel(e, "t_place", std::to_string(p));
    setNamedLabel(e, "t_gold", std::to_string(reward));
}

void RewardScene::ButtonMainMenu() {
    playSound();
    engine().loadScene("Menu");
}

void RewardScene::ButtonNext() {
    eng::Engine& e = engine();
    eng::ProfileStore& store = e.store();
    // Returns before StartCounts moves: TutorialMenu removes itself unless the count is still 1.
    if (store.getInt(ProfileKey::TutorMenu) == 0) {
        e.loadScene("Menu");
        return;
    }
    playSound();
    // After battle 3 the sum is 4, past kLastBattle, and wraps to 1.
    int32_t next = Profile::SatAdd(store.getInt(ProfileKey::StartCounts), 1);
    // Below 1 only from a store edited outside the game; it would name no battle scene.
    if (next > kLastBattle || next < 1) next = 1;
    store.setInt(ProfileKey::StartCounts, next);
    e.loadScene(std::to_string(next));
}

void RewardScene::playSound() {
    if (auto* s = object().getComponent<eng::AudioSource>()) s->play();
}

REGISTER_COMPONENT(RewardScene);

#include "app/autopilot.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "battle/controll.h"
#include "battle/game_manager.h"
#include "battle/skills.h"
#include "platform/display.h"
#include "platform/engine.h"

namespace naval {

namespace {

eng::Vec2 flat(eng::Vec3 v) {
    return {v.x, v.z};
}
float dot(eng::Vec2 a, eng::Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
eng::Vec2 unit(eng::Vec2 v) {
    float l = v.length();
    return l > 1e-6f ? v * (1.0f / l) : eng::Vec2{};
}

struct Sighting {
    eng::Object* object = nullptr;
    float distance = std::numeric_limits<float>::infinity();
    eng::Vec2 at;
};

// Whether a skill panel counts as open is decided by these flags of its canvas child and of itself.
uint8_t panelFlags(const eng::ObjectRef& rootRef, const eng::Ref<SkillPanel>& panelRef) {
    const eng::Object* root = rootRef.get();
    const SkillPanel* panel = panelRef.get();
    uint8_t flags = 0;
    if (root && !root->destroyPending() && root->activeInHierarchy()) flags |= 1;
    if (panel) {
        flags |= 2;
        if (panel->destroyPending()) flags |= 4;
        if (panel->object().activeInHierarchy()) flags |= 8;
    }
    return flags;
}

// --- What a person sees outside battle -------------------------------------------------------------

// The canvas above a UI object, or null for an object of the 3-D world.
const eng::Object* canvasOf(const eng::Object& o) {
    for (const eng::Object* p = &o; p; p = p->parent())
        if (p->getComponent<eng::Canvas>()) return p;
    return nullptr;
}

// A UI object's centre lies on the screen: panels are hidden by moving them far away.
bool onScreen(eng::Engine& engine, const eng::Object& o) {
    const eng::Object* canvas = canvasOf(o);
    if (!canvas) return false;
    const eng::Vec3 at = o.position() - canvas->position();
    const eng::Screen& s = engine.screen();
    return std::fabs(at.x) <= 0.5f * float(s.width) && std::fabs(at.y) <= 0.5f * float(s.height);
}

// Every button a person could tap now: active, enabled and on the screen, in scene order.
std::vector<eng::Button*> tappable(eng::Engine& engine) {
    std::vector<eng::Button*> out;
    for (eng::Object* root : engine.roots())
        root->visit(false, [&](const eng::Object& o) {
            if (eng::Button* b = o.getComponent<eng::Button>())
                if (b->enabled && b->interactable && !o.destroyPending() && onScreen(engine, o))
                    out.push_back(b);
            return true;
        });
    return out;
}

// The first tappable button bound to `method` (and `arg`, when given).
eng::Button* bound(const std::vector<eng::Button*>& buttons, const std::string& method,
                   const char* arg = nullptr) {
    for (eng::Button* b : buttons)
        if (b->method == method && (!arg || b->arg == arg)) return b;
    return nullptr;
}

// The number a label shows: the Text on `o` or on its descendant named `name`; -1 when there is none.
int32_t shownNumber(const eng::Object* o, const char* name = nullptr) {
    const eng::Text* text = nullptr;
    if (o)
        o->visit(false, [&](const eng::Object& c) {
            if (!name || c.name == name) text = c.destroyPending() ? nullptr : c.getComponent<eng::Text>();
            return text == nullptr;
        });
    if (!text || text->text.empty()) return -1;
    char* end = nullptr;
    const long v = std::strtol(text->text.c_str(), &end, 10);
    return *end || v < 0 || v > INT32_MAX ? -1 : int32_t(v);
}

// Something the pilot could buy: an upgrade row or a ship of the grid, with the price its label shows.
struct Offer {
    eng::Button* button = nullptr;
    int32_t price = -1;
    bool ship = false;
};

// The cheapest thing on the screen that the gold covers; ships win ties. Upgrade rows offer their
// button only while a step is affordable and possible; a ship not owned still shows its price tag.
Offer cheapestOffer(const std::vector<eng::Button*>& buttons, int32_t gold) {
    Offer best;
    for (eng::Button* b : buttons) {
        Offer o{b, -1, false};
        const eng::Object& obj = b->object();
        if (b->method == "UpgradeThis") {
            o.price = shownNumber(&obj, "t_price");
        } else if (b->method == "ButtonPress" && obj.parent() && obj.parent()->name == "ContentShip") {
            o.price = shownNumber(&obj, "Price");
            o.ship = true;
        }
        if (o.price < 0 || o.price > gold) continue;
        if (!best.button || o.price < best.price || (o.price == best.price && o.ship && !best.ship)) best = o;
    }
    return best;
}

}  // namespace

std::string battleOverLine(int32_t place, int32_t kills, double seconds) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "battle over: place %d, kills %d, %.0f s", place, kills, seconds);
    return buf;
}

Autopilot::Autopilot(uint64_t seed, AutopilotTuning tuning, StickLayout stick)
    : random_(seed), tuning_(tuning), stickLayout_(stick) {
    // Room for a few panels and their buttons, so that the first panel of a battle grows nothing.
    panels_.reserve(4);
    watched_.reserve(4);
    panelButtons_.reserve(8);
}

eng::Object* Autopilot::playerShip(eng::Engine& engine) {
    return playerShip(GameManager::Find(engine));
}

eng::Object* Autopilot::playerShip(GameManager* gm) {
    if (!gm || !gm->GameScene) return nullptr;
    eng::Object* ship = gm->Character.get();
    return Controll::IsAfloat(ship) ? ship : nullptr;
}

void Autopilot::beforeFrame(eng::Engine& engine, double runTime) {
    if (engine.sceneName() != scene_) {
        // A new scene: the finger left the screen with the old one, and the pilot looks afresh.
        scene_ = engine.sceneName();
        view_.steering = false;
        view_.stick = {};
        nextLook_ = nextFire_ = runTime;
        panelSeenAt_ = -1;
        orbitSign_ = random_.rangeInt(0, 2) == 0 ? -1.0f : 1.0f;
        nextTap_ = runTime + tuning_.tapInterval;
        startTapped_ = shopVisited_ = false;
        offerPrice_ = -1;
    }

    GameManager* gm = GameManager::Find(engine);
    if (chooseSkill(engine, gm, runTime))
        gm = GameManager::Find(engine);  // the tap ran game steps, which may have changed the scene

    eng::Object* ship = playerShip(gm);
    view_.inBattle = ship != nullptr;
    if (!ship) {
        if (view_.steering) releaseStick(engine);
        view_.goal.clear();
        if (!gm || !gm->GameScene) playMenus(engine, runTime);
        return;
    }
    if (runTime + 1e-9 >= nextLook_) {
        nextLook_ = runTime + tuning_.lookInterval;
        steer(engine, *gm, *ship, runTime);
    }
}

void Autopilot::steer(eng::Engine& engine, GameManager& gm, eng::Object& ship, double runTime) {
    const Controll* self = ship.getComponent<Controll>();
    if (!self) return;

    const eng::Vec2 pos = flat(ship.position());
    const float fromCentre = pos.length();
    const float zone = gm.zoneRadial;
    // In a small late zone a fixed margin would put the whole circle out of bounds.
    const float margin = std::fmin(tuning_.zoneMargin, zone * 0.35f);
    const float reach = self->attackRange > 0 ? self->attackRange : 10;

    // What a person sees: the other ships afloat and the barrels, each with its distance.
    Sighting enemy;
    for (const eng::ObjectRef& r : gm.allPlayers) {
        eng::Object* o = r.get();
        if (o == &ship || !Controll::IsAfloat(o)) continue;
        eng::Vec2 at = flat(o->position());
        float d = (at - pos).length();
        if (d < enemy.distance) enemy = {o, d, at};
    }
    const bool hurt = self->maxHp > 0 && self->curHp < 0.5f * self->maxHp;
    Sighting barrel;
    for (eng::Object* o : engine.findAllWithTag("Item")) {
        if (o->destroyPending()) continue;
        eng::Vec2 at = flat(o->position());
        // A barrel near the zone's edge would lead the ship out of it.
        if (at.length() > zone - margin) continue;
        float d = (at - pos).length();
        // A hurt captain values a repair far more than experience.
        if (hurt && o->name == "HpBarrel")
            d *= 0.4f;
        else if (hurt)
            d *= 1.5f;
        if (d < barrel.distance) barrel = {o, d, at};
    }

    const bool enemyInReach = enemy.object && enemy.distance < tuning_.fireReach * reach;
    if (enemyInReach && runTime + 1e-9 >= nextFire_) {
        engine.input().pressKey("space");
        nextFire_ = runTime + tuning_.fireInterval;
        ++view_.fireTaps;
    }

    eng::Vec2 dir;
    if (fromCentre > zone - margin && fromCentre > 1) {
        view_.goal = "zone";
        dir = pos * -1.0f;
    } else if (barrel.object &&
               (!enemy.object || barrel.distance < tuning_.barrelPreference * enemy.distance ||
                (!enemyInReach && barrel.distance < enemy.distance))) {
        view_.goal = "barrel";
        dir = barrel.at - pos;
    } else if (enemy.object) {
        view_.goal = "enemy";
        const eng::Vec2 to = (enemy.at - pos) * (1.0f / std::fmax(enemy.distance, 1e-3f));
        const float wanted = tuning_.standOff * reach;
        if (enemy.distance > wanted * 1.3f) {
            dir = to;
        } else {
            // Circle the enemy at the wanted distance so the broadsides bear and the bow stays clear.
            eng::Vec2 tangent{-to.y * orbitSign_, to.x * orbitSign_};
            // Circling outward near the edge would leave the zone: turn the other way round.
            if (dot(tangent, pos) > 0 && fromCentre > zone - 2 * margin) {
                orbitSign_ = -orbitSign_;
                tangent = tangent * -1.0f;
            }
            dir = tangent + to * (2.0f * (enemy.distance - wanted) / wanted);
        }
    } else if (fromCentre > 3) {
        view_.goal = "zone";
        dir = pos * -1.0f;
    } else {
        view_.goal.clear();
    }

    dir = unit(dir);
    if (dir.x == 0 && dir.y == 0)
        releaseStick(engine);
    else
        setStick(engine, dir);
}

void Autopilot::setStick(eng::Engine& engine, eng::Vec2 dir) {
    eng::Input& in = engine.input();
    in.setAxis("Horizontal", eng::clampf(dir.x, -1, 1));
    in.setAxis("Vertical", eng::clampf(dir.y, -1, 1));
    const eng::Screen& s = engine.screen();
    eng::Vec2 finger{s.width * stickLayout_.centre.x + dir.x * stickLayout_.reach * s.height,
                     s.height * stickLayout_.centre.y + dir.y * stickLayout_.reach * s.height};
    in.setPointer(true, finger);
    view_.steering = true;
    view_.stick = dir;
}

void Autopilot::releaseStick(eng::Engine& engine) {
    eng::Input& in = engine.input();
    in.setAxis("Horizontal", 0);
    in.setAxis("Vertical", 0);
    if (view_.steering) {
        const eng::Screen& s = engine.screen();
        in.setPointer(false, {s.width * stickLayout_.centre.x, s.height * stickLayout_.centre.y});
    }
    view_.steering = false;
    view_.stick = {};
}

void Autopilot::tap(eng::Button& button, double runTime) {
    view_.lastTap = button.object().name;
    ++view_.menuTaps;
    nextTap_ = runTime + tuning_.tapInterval;
    // A refused tap says why in the log, as it would for a person.
    button.press();
}

void Autopilot::playMenus(eng::Engine& engine, double runTime) {
    if (startTapped_ || runTime + 1e-9 < nextTap_) return;
    const std::vector<eng::Button*> buttons = tappable(engine);
    if (buttons.empty()) return;

    // The reward screen: back to the menu, where the gold can be spent.
    if (eng::Button* b = bound(buttons, "ButtonMainMenu")) return tap(*b, runTime);
    if (eng::Button* b = bound(buttons, "ButtonNext")) return tap(*b, runTime);

    const int32_t gold = shownNumber(engine.find("t_gold"));
    const Offer best = cheapestOffer(buttons, gold);

    // An upgrade window: buy another step while it is still the cheapest thing to have.
    if (eng::Button* buy = bound(buttons, "BuyThis")) {
        if (offerPrice_ >= 0 && offerPrice_ <= gold && (!best.button || best.price >= offerPrice_))
            return tap(*buy, runTime);
        offerPrice_ = -1;
        if (eng::Button* close = bound(buttons, "CancelButton")) return tap(*close, runTime);
    }
    // The buy button of the ship just pressed.
    if (eng::Button* buy = bound(buttons, "TryBuy"); buy && offerPrice_ >= 0 && offerPrice_ <= gold) {
        offerPrice_ = -1;
        return tap(*buy, runTime);
    }
    if (best.button) {
        offerPrice_ = best.price;
        return tap(*best.button, runTime);
    }
    offerPrice_ = -1;
    // Nothing (more) to buy here: the ships panel once per visit, then back to the main view and start.
    if (!shopVisited_) {
        if (eng::Button* ships = bound(buttons, "ButtonMenu", "Ships")) {
            shopVisited_ = true;
            return tap(*ships, runTime);
        }
    }
    if (eng::Button* start = bound(buttons, "StartGame")) {
        startTapped_ = true;
        return tap(*start, runTime);
    }
    if (eng::Button* back = bound(buttons, "ButtonMenu", "Menu")) return tap(*back, runTime);
}

bool Autopilot::panelsStillOpen(const eng::Object* canvas) const {
    if (!panelsSeen_ || !(canvasSeen_ == canvas)) return false;
    if (canvas) {
        // Children are only ever added at the end, so a new one changes the last.
        const eng::ChildList& children = canvas->children();
        if (children.size() != canvasChildren_ ||
            (!children.empty() && !(children.back() == canvasLastChild_)))
            return false;
    }
    for (const WatchedPanel& w : watched_)
        if (panelFlags(w.root, w.panel) != w.flags) return false;
    return true;
}

void Autopilot::lookForPanels(const eng::Object* canvas) {
    panels_.clear();
    watched_.clear();
    panelsSeen_ = true;
    canvasSeen_ = canvas;
    canvasChildren_ = 0;
    canvasLastChild_ = {};
    if (!canvas) return;
    const eng::ChildList& children = canvas->children();
    canvasChildren_ = children.size();
    if (!children.empty()) canvasLastChild_ = children.back();
    for (const eng::ObjectRef& r : children) {
        eng::Object* root = r.get();
        if (!root) continue;
        // Every panel below, hidden ones too: one shown later is seen by its change.
        root->visit(true, [&](const eng::Object& o) {
            for (const auto& c : o.components())
                if (SkillPanel* panel = eng::componentAs<SkillPanel>(c.get()))
                    watched_.push_back({r, panel, panelFlags(r, panel)});
            return true;
        });
        // Open: the roots the match manager cloned, each with its panel somewhere below.
        if (root->destroyPending() || !root->activeInHierarchy()) continue;
        if (SkillPanel* panel = root->getComponentInChildren<SkillPanel>())
            if (!panel->destroyPending()) panels_.push_back(&panel->object());
    }
}

bool Autopilot::chooseSkill(eng::Engine& engine, GameManager* gm, double runTime) {
    const eng::Object* canvas = gm ? gm->Canvas.get() : nullptr;
    if (!canvas) canvas = engine.find("Canvas");
    // The pilot looks every frame, but reads the canvas again only when something there changed.
    if (!panelsStillOpen(canvas)) lookForPanels(canvas);
    if (panels_.empty()) {
        panelSeenAt_ = -1;
        return false;
    }
    if (panelSeenAt_ < 0) panelSeenAt_ = runTime;
    if (runTime + 1e-9 < panelSeenAt_ + tuning_.skillReactionTime) return false;

    std::vector<eng::Button*>& buttons = panelButtons_;
    buttons.clear();
    const eng::Object* front = panels_.front().get();
    if (!front) return false;
    for (const eng::ObjectRef& r : front->children())
        if (eng::Object* c = r.get())
            if (eng::Button* b = c->getComponent<eng::Button>();
                b && b->interactable && c->activeInHierarchy())
                buttons.push_back(b);
    if (buttons.empty()) return false;
    eng::Button* pick = buttons[size_t(random_.rangeInt(0, int32_t(buttons.size())))];
    // A refused tap says why in the log, as it would for a person.
    pick->press();
    ++view_.skillsChosen;
    // The next panel, if any, gets its own moment of reading.
    panelSeenAt_ = -1;
    return true;
}

}  // namespace naval

#include "battle/hud.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "battle/controll.h"
#include "platform/bits.h"
#include "platform/display.h"

REGISTER_COMPONENT(InfoBar);
REGISTER_COMPONENT(LevelProgress);
REGISTER_COMPONENT(InfoPlane);

namespace {

constexpr float kHidden = 999;

// A local position is written only when it changes (to the bit): each write drops the kept world poses
// of the object's subtree, which the renderers' visibility test then works out again, and a bar is
// written every frame for every ship.
void moveLocally(eng::Object& o, eng::Vec3 p) {
    if (!eng::sameBits(o.localPosition(), p)) o.setLocalPosition(p);
}

void setScaleX(const eng::ObjectRef& ref, float x) {
    if (eng::Object* o = ref.get()) o->setLocalScale({x, o->localScale().y, o->localScale().z});
}

std::vector<std::string> splitAtCommas(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(',', from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

}  // namespace

// --- InfoBar ---------------------------------------------------------------------------------------

void InfoBar::describe(eng::TypeBuilder<InfoBar>& b) {
    b.field("hp", &InfoBar::hp)
        .field("atkDelay", &InfoBar::atkDelay)
        .field("t_hp1", &InfoBar::t_hp1)
        .field("t_hp2", &InfoBar::t_hp2)
        .field("t_name1", &InfoBar::t_name1)
        .field("t_name2", &InfoBar::t_name2)
        .field("hpSprite", &InfoBar::hpSprite)
        .field("slowIco", &InfoBar::slowIco)
        .field("MaxHp", &InfoBar::MaxHp)
        .field("Bot", &InfoBar::Bot)
        .field("coef", &InfoBar::coef)
        .field("atkDelayCoef", &InfoBar::atkDelayCoef)
        .field("atkDelayScl", &InfoBar::atkDelayScl)
        .field("atkDelayTime", &InfoBar::atkDelayTime)
        .field("parnt", &InfoBar::parnt)
        .op("setNick", &InfoBar::setNick)
        .op("SetAttackDelay", &InfoBar::SetAttackDelay);
}

const std::vector<std::string>& InfoBar::Nicknames() {
    static const std::vector<std::string> names = splitAtCommas(
        "Lorder,Golum,Svego,Scratch,Minior, Scooter,TrailBoom,Bomber,Crot,Polos,CretoGard,Creamor,Scremer,"
        "Dread!!,Tormant,Grotar,trender,Porter,Potter,Mikel,Dragos,Crang,Creos,Lopas,Kayle,Toodas,Gababa,"
        "PilionLorak,Tommy,Dreamer,Josef,Joque,Kinderos,Solan,Sonar,Talos,Tanos,Ketozzzz,Dodo,Foley,Fooooty,"
        "Mikilos,Positron,Torman,Vivi,Jios,Pisko,Gurad,Jonny,Xeros,Zooomer,Zombie,velos,pooner,Spil,"
        "queqweqwe,asdas,qwee");
    return names;
}

void InfoBar::onLoad() {
    eng::Object& self = object();
    parnt = self.parent();
    // Detached, the bar keeps its own orientation while it follows the ship.
    self.setParent(nullptr);
    eng::Object* ship = parnt.get();
    Controll* ctrl = ship ? ship->getComponent<Controll>() : nullptr;
    if (ctrl) ctrl->infoBar = &self;
    syncBot(ctrl);
}

// The match manager marks a bot right after cloning, that is after this bar's on-load step; so the
// flag is taken again from the ship actor itself each frame, before the reload bar is drawn.
void InfoBar::syncBot(const Controll* ctrl) {
    // Written only on a change: the bar's line then stays clean for the frames of a crowd.
    if (ctrl && Bot != ctrl->Bot) Bot = ctrl->Bot;
    if (!Bot || delayHidden_) return;
    delayHidden_ = true;
    eng::Object* bar = atkDelay.get();
    if (eng::Object* group = bar ? bar->parent() : nullptr)
        group->setLocalPosition(group->localPosition() + group->localRotation().rotate({0, kHidden, 0}));
}

void InfoBar::onFrame() {
    eng::Object* ship = parnt.get();
    if (!ship) {
        engine().destroy(&object());
        return;
    }
    eng::Object& self = object();
    if (self.parent())
        self.setPosition(ship->position());
    else
        moveLocally(self, ship->position());
    const Controll* ctrl = ship->getComponent<Controll>();
    if (ctrl)
        if (eng::Object* ico = slowIco.get())
            moveLocally(*ico, ctrl->slowEffectTime > 0 ? eng::Vec3{0, 0, 0} : eng::Vec3{0, kHidden, 0});
    syncBot(ctrl);

    if (Bot || atkDelayScl >= atkDelayTime) return;
    atkDelayScl = std::min(atkDelayScl + engine().time().frameTime, atkDelayTime);
    setScaleX(atkDelay, atkDelayCoef * atkDelayScl);
}

void InfoBar::SetHp(float maxHp, float curHp) {
    if (coef == 0 || maxHp != MaxHp) {
        // A ship without hull points would make the factor infinite; its bar stays empty instead.
        coef = maxHp > 0 ? 1 / maxHp : 0;
        MaxHp = maxHp;
    }
    const std::string shown = std::to_string(static_cast<int64_t>(curHp));
    eng::setLabelText(t_hp1.get(), shown);
    eng::setLabelText(t_hp2.get(), shown);

    const float f = coef * curHp;
    setScaleX(hp, f);
    if (f <= 0) return;
    eng::Object* o = hpSprite.get();
    auto* sprite = o ? o->getComponent<eng::SpriteRenderer>() : nullptr;
    if (!sprite) return;
    if (f <= 0.2f)
        sprite->color = {1, 0, 0, 1};
    else if (f <= 0.5f)
        sprite->color = {1, 0.8f, 0, 1};
    else
        sprite->color = {0, 1, 0, 1};
}

void InfoBar::setNick(std::string str) {
    eng::setLabelText(t_name1.get(), str);
    eng::setLabelText(t_name2.get(), str);
}

std::string InfoBar::RandomNickname() {
    eng::Random& rnd = engine().random();
    if (rnd.rangeInt(0, 5) != 0) {
        const auto& names = Nicknames();
        return names[static_cast<size_t>(rnd.rangeInt(0, static_cast<int32_t>(names.size())))];
    }
    return "Player#" + std::to_string(rnd.rangeInt(113111, 983409));
}

void InfoBar::SetAttackDelay(float Delays) {
    atkDelayScl = 0;
    if (Delays > 0) {
        atkDelayCoef = 1 / Delays;
        atkDelayTime = Delays;
        return;
    }
    // No reload to wait for: the bar is full at once rather than scaled by an infinite factor.
    atkDelayCoef = 0;
    atkDelayTime = 0;
    if (!Bot) setScaleX(atkDelay, 1);
}

// --- LevelProgress ---------------------------------------------------------------------------------

void LevelProgress::describe(eng::TypeBuilder<LevelProgress>& b) {
    b.field("curFill", &LevelProgress::curFill)
        .field("curFillStart", &LevelProgress::curFillStart)
        .field("timer", &LevelProgress::timer)
        .op("SetFill", &LevelProgress::SetFill);
}

void LevelProgress::onFrame() {
    if (timer > 1) return;
    timer += 3 * engine().time().frameTime;
    const float t = std::min(timer, 1.0f);
    if (auto* image = object().getComponent<eng::Image>())
        image->fillAmount = curFillStart + (curFill - curFillStart) * t;
}

void LevelProgress::SetFill(float fl) {
    curFill = fl;
    auto* image = object().getComponent<eng::Image>();
    curFillStart = image ? image->fillAmount : curFill;
    timer = 0;
}

// --- InfoPlane -------------------------------------------------------------------------------------

void InfoPlane::describe(eng::TypeBuilder<InfoPlane>& b) {
    b.field("t_info", &InfoPlane::t_info)
        .field("ColorTemplate", &InfoPlane::ColorTemplate)
        .field("speed", &InfoPlane::speed)
        .field("doit", &InfoPlane::doit)
        .field("cordY", &InfoPlane::cordY)
        .field("timer", &InfoPlane::timer);
}

bool InfoPlane::colorAt(int32_t clr, eng::Color& out) const {
    if (clr < 0 || (static_cast<size_t>(clr) + 1) * 4 > ColorTemplate.size()) return false;
    const float* c = &ColorTemplate[static_cast<size_t>(clr) * 4];
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

void InfoPlane::ShowText(std::string txt, int32_t clr) {
    eng::Color colour;
    const bool known = colorAt(clr, colour);
    if (!known) engine().log().write("InfoPlane: no colour " + std::to_string(clr) + " on " + object().name);
    if (eng::Object* o = t_info.get()) {
        // An unknown colour number keeps the label's colour; the message is still shown.
        if (auto* t = o->getComponent<eng::Text>()) {
            t->text = txt;
            if (known) t->color = colour;
        }
        if (auto* t = o->getComponent<eng::TextMesh>()) {
            t->text = txt;
            if (known) t->color = colour;
        }
    }
    cordY = 0;
    timer = 0;
    doit = true;
}

void InfoPlane::onFrame() {
    const float dt = engine().time().frameTime;
    eng::Object& self = object();
    if (doit) {
        cordY += dt * speed;
        if (cordY > 1) {
            doit = false;
            cordY = 1;
            timer = 0.01f;
        }
        self.setLocalScale({1, cordY, 1});
    }
    if (timer != 0) {
        timer += dt;
        if (timer > 1.4f) {
            timer = 0;
            self.setLocalScale({1, 0, 1});
        }
    }
}

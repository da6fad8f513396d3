// A button target for tests: its operation logs which button called it ("hit NAME"). It registers
// itself, so include it from one file per test binary.
#pragma once

#include <string>

#include "platform/engine.h"

class ButtonProbe : public eng::Component {
public:
    static void describe(eng::TypeBuilder<ButtonProbe>& b) { b.op("Hit", &ButtonProbe::Hit); }
    void Hit(const std::string& who) { engine().log().write("hit " + who); }
};
REGISTER_COMPONENT(ButtonProbe);

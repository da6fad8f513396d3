// Removes its object a set time after it appears: for one-shot effects (splashes, flashes, smoke)
// that nothing else would clean up.
#pragma once

#include "platform/component.h"
#include "platform/registry.h"

namespace eng {

class Lifetime : public Component {
public:
    float seconds = 2;  // game seconds from load to removal
    void onLoad() override;
    static void describe(TypeBuilder<Lifetime>& b) { b.field("seconds", &Lifetime::seconds); }
};

}  // namespace eng

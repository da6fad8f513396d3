/*
 * Schedules the object's removal at load, with negative or NaN seconds taken as 0.
 */
#include "platform/lifetime.h"

#include "platform/engine.h"

namespace eng {

void Lifetime::onLoad() {
    engine().destroy(&object(), seconds > 0 ? seconds : 0);
}

}  // namespace eng

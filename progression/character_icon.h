// The shop's data on a captain template: its icon and its price. No behaviour of its own.
#pragma once

#include <string>

#include "platform/component.h"
#include "platform/registry.h"

class CharacterIcon : public eng::Component {
public:
    std::string Icon;   // sprite shown in the captain grid
    int32_t Price = 0;  // gold

    static void describe(eng::TypeBuilder<CharacterIcon>& b) {
        b.field("Icon", &CharacterIcon::Icon).field("Price", &CharacterIcon::Price);
    }
};

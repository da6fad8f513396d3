/*
 * Registers the component holding a captain's shop data with the engine.
 */
#include "progression/character_icon.h"

REGISTER_COMPONENT(CharacterIcon);

// The keys of a host that names them as the UI Events keyboard standard
// does ("ArrowLeft" as the key, "Numpad4" as the code), mapped to the
// kitty protocol's functional keys. Built once on first use, from any thread.
#pragma once

#include <string>
#include <unordered_map>

#include "tervix/core/keyboard/kitty_key_event.h"

namespace tervix {

using HostKeyTable = std::unordered_map<std::string, KittyFunctionalKey>;

// By key name; "Meta" is the super key.
const HostKeyTable& hostNamedKeys();
// By code name: the keypad and the sided modifier keys.
const HostKeyTable& hostPhysicalKeys();
// By key name, for codes that begin with "Numpad": the keypad's own
// navigation keys.
const HostKeyTable& hostKeypadNavigation();

}  // namespace tervix

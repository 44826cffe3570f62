// The shortcuts of the application a terminal view lives in. The view's key
// handling offers them a key after its own shortcuts and before the program,
// as a key equivalent goes to the menus first, so a key the application
// binds is its own however the key reached the view.
#pragma once

#include <functional>

#include "tervix/view/input/key_press.h"

namespace tervix::view {

struct ApplicationShortcuts {
    // Whether the application binds the key; none: it binds nothing.
    std::function<bool(const KeyPress&)> binds;
    // Runs what the key is bound to; false when it cannot run now.
    std::function<bool(const KeyPress&)> perform;
};

}  // namespace tervix::view

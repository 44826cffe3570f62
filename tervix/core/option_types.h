// The small value types terminal options and the host-facing interface are
// made of, for callers that want all of them.
#pragma once

#include "tervix/core/cursor_style.h"
#include "tervix/core/kitty_clipboard_policy.h"
#include "tervix/core/kitty_graphics_configuration.h"
#include "tervix/core/regional_indicator_width.h"
#include "tervix/core/terminal_mouse_input.h"
#include "tervix/core/terminal_paste_controls.h"

// The small value types terminal options and the host-facing interface are
// made of, for callers that want all of them.
#pragma once

#include "tervix/core/output/cursor_style.h"
#include "tervix/core/commands/kitty_clipboard_policy.h"
#include "tervix/core/graphics/kitty_graphics_configuration.h"
#include "tervix/core/unicode/regional_indicator_width.h"
#include "tervix/core/terminal/terminal_mouse_input.h"
#include "tervix/core/clipboard/terminal_paste_controls.h"

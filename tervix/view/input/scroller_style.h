// How the view's vertical scroller looks: an overlay that shows while
// scrolling and takes no room (the default), or a classic scroll bar that
// always shows and takes its width from the columns.
#pragma once

#include <cstdint>

namespace tervix::view {

enum class ScrollerStyle : std::uint8_t { overlay, legacy };

}  // namespace tervix::view

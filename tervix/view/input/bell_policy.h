// How a bell is presented (the view's style) and how often: at most one
// delivered bell in any 100 ms. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace tervix::view {

enum class BellStyle : std::uint8_t { none, sound, visual, soundAndVisual };

inline constexpr std::array<BellStyle, 4> allBellStyles{BellStyle::none, BellStyle::sound,
                                                        BellStyle::visual,
                                                        BellStyle::soundAndVisual};

std::string_view bellStyleTagName(BellStyle style);
std::string_view bellStyleDisplayName(BellStyle style);
// Exact, case-sensitive.
std::optional<BellStyle> bellStyleFromTagName(std::string_view tag);

class BellPolicy {
  public:
    // `now` is monotonic nanoseconds.
    bool shouldDeliver(std::uint64_t now);
    // A different style resets the limit, so the first bell after it rings.
    void setStyle(BellStyle style);
    BellStyle style() const;
    int suppressedCount() const;

  private:
    mutable std::mutex lock_;  // leaf
    BellStyle style_ = BellStyle::sound;
    std::uint64_t lastDeliveryNs_ = 0;
    int suppressedCount_ = 0;
};

}  // namespace tervix::view

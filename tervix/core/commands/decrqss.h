// DECRQSS (DCS $ q Pt ST): a program asks for the current value of a
// setting and gets one reply, DCS 1 $ r <setting> ST for a setting the
// terminal reports and DCS 0 $ r ST for anything else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tervix/core/parser/dcs_handler.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

class Terminal::DECRQSS final : public DcsHandler {
  public:
    // Every request the terminal answers is at most two bytes; a longer one
    // is kept up to this bound and answered as invalid beyond it, so a
    // program cannot make the terminal hold an unbounded string.
    static constexpr std::size_t maximumRequestBytes = 64;

    // Not retained: the handler lives within one parse of its terminal.
    explicit DECRQSS(Terminal& terminal) : terminal_(terminal) {}

    void hook(SequenceId id, const CsiParameters& parameters) override;
    void put(std::span<const std::uint8_t> data) override;
    void unhook() override;

  private:
    // The reply body for a request; none when the request is not answered.
    std::optional<std::string> answer(std::string_view request) const;

    Terminal& terminal_;
    std::array<std::uint8_t, maximumRequestBytes> data_{};
    std::size_t count_ = 0;
    bool isDiscarded_ = false;
};

}  // namespace tervix

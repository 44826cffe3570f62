// The receiver of one sixel DCS string: collects its data (within the input
// limit), decodes it at the end and hands the bitmap to the terminal's
// delegate, which places it at the cursor. A broken limit drops the image
// silently.
#pragma once

#include <cstdint>
#include <vector>

#include "tervix/core/graphics/sixel_decoder.h"
#include "tervix/core/parser/dcs_handler.h"

namespace tervix {

class Terminal;

class SixelDcsHandler final : public DcsHandler {
  public:
    SixelDcsHandler(Terminal& terminal, SixelLimits limits);

    void hook(SequenceId id, const CsiParameters& parameters) override;
    void put(std::span<const std::uint8_t> data) override;
    void unhook() override;

  private:
    void drop();

    Terminal& terminal_;
    SixelDecoder decoder_;
    std::vector<std::uint8_t> data_;
    bool invalid_ = false;
};

}  // namespace tervix

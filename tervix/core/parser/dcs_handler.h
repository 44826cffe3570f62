// The receiver of one DCS sequence's data (DECRQSS, XTGETTCAP, sixel).
#pragma once

#include <cstdint>
#include <span>

#include "tervix/core/parser/csi_parameters.h"
#include "tervix/core/parser/sequence_id.h"

namespace tervix {

class DcsHandler {
  public:
    virtual ~DcsHandler() = default;

    // Once, at the final byte. The parameters are valid only during the call.
    virtual void hook(SequenceId id, const CsiParameters& parameters) = 0;
    // Consecutive pieces of the data, split at arbitrary points (chunk ends,
    // DEL). The bytes are borrowed for the call; keep a copy if needed.
    virtual void put(std::span<const std::uint8_t> data) = 0;
    // Once, when the DCS ends with ST. A DCS abandoned any other way is
    // never unhooked; its handler is simply dropped.
    virtual void unhook() = 0;
};

}  // namespace tervix

// How the "Info: " diagnostics of unhandled sequences show what they got.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tervix/core/parser/csi_parameters.h"

namespace tervix {

// [1, 2, 3]
std::string bytesAsList(std::span<const std::uint8_t> bytes);
// A byte taken as a code point (0x80-0xFF become Latin-1), in UTF-8.
std::string byteAsCharacter(std::uint8_t b);
// [38:2:1;5]: the separators as they were sent.
std::string parametersText(const CsiParameters& p);
// [3, 1, 2]
std::string parameterList(const CsiParameters& p);

}  // namespace tervix

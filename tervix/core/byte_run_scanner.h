// Finding the end of a run of bytes many bytes at a time: the parser's
// ground state and its OSC and APC strings stop only at C0 controls (and OSC
// strings at the 8-bit string terminator), so whole runs go over in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tervix::ByteRunScanner {

// Index of the first byte below 0x20 at or after `from`, or bytes.size().
// DEL and every byte from 0x80 up are passed over. `from` beyond the size traps.
std::size_t firstC0(std::span<const std::uint8_t> bytes, std::size_t from);

// As firstC0, also stopping at 0x9C (ST).
std::size_t firstC0OrStringTerminator(std::span<const std::uint8_t> bytes, std::size_t from);

}  // namespace tervix::ByteRunScanner

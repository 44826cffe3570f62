// Releasing the payload codes (OSC 8 hyperlinks) that a terminal's cells no
// longer use, so that codes are reused across the process (tiny_atom.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "tervix/core/terminal/live_terminals.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// A terminal sweeps again once its codes grew by half of what its last sweep
// kept, and by at least this many: amortised, a sweep reads the cells once
// per this many new links.
constexpr std::size_t kMinimumSweepGrowth = 1024;

class CodeBits {
  public:
    void mark(std::uint16_t code) { bits_[code >> 6] |= std::uint64_t{1} << (code & 63); }
    bool contains(std::uint16_t code) const { return (bits_[code >> 6] >> (code & 63)) & 1; }

  private:
    std::array<std::uint64_t, 65536 / 64> bits_{};
};

void markLine(CodeBits& bits, const BufferLine& line) {
    // Cells from the used length on all equal the tail blank cell.
    const PackedCell* cells = line.cells();
    const int used = std::min(line.usedLength(), line.count());
    for (int i = 0; i < used; ++i)
        bits.mark(cells[i].payloadCode());
    bits.mark(line.tailBlankCell().payloadCode());
}

}  // namespace

std::optional<TinyAtom> Terminal::lookupPayloadCode(std::string value) {
    if (payloadCodes_.size() >= payloadSweepThreshold_) releaseUnusedPayloadCodes();
    if (const auto atom = TinyAtom::tryLookup(value)) return atom;
    // Every code is in use: give back ours that no cell shows any more, and
    // have the idle terminals give back theirs; the busy ones do at their
    // next feed.
    releaseUnusedPayloadCodes();
    LiveTerminals::forEachIdle(*this, [](Terminal& other) { other.releaseUnusedPayloadCodes(); });
    return TinyAtom::tryLookup(value);
}

void Terminal::releaseUnusedPayloadCodes() {
    seenPayloadExhaustions_ = TinyAtom::exhaustionCount();
    if (payloadCodes_.size() != 0) {
        // On the heap: 8 KiB is too much for the stack of a feeding thread.
        const auto bits = std::make_unique<CodeBits>();
        for (Buffer* buffer : {normalBuffer_.get(), altBuffer_.get()}) {
            buffer->lines().forEachStoredLine(
                [&](const BufferLine& line) { markLine(*bits, line); });
            if (buffer->semanticPromptStartLine) markLine(*bits, *buffer->semanticPromptStartLine);
        }
        if (activeHyperlink_ && activeHyperlink_->state == ActiveHyperlink::State::resolved)
            bits->mark(activeHyperlink_->atom.code);
        payloadCodes_.releaseUnused([&](std::uint16_t code) { return bits->contains(code); });
    }
    const std::size_t kept = payloadCodes_.size();
    payloadSweepThreshold_ = kept + std::max(kept / 2, kMinimumSweepGrowth);
}

}  // namespace tervix

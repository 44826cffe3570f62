// XTGETTCAP (DCS + q Pt ST): a program asks for terminfo capabilities by
// their hexadecimal names, separated by semicolons, and gets one reply per
// name the terminal knows. Unknown and malformed names get no reply at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/parser/dcs_handler.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

class Terminal::XTGETTCAP final : public DcsHandler {
  public:
    // Requests longer than this are dropped unanswered; one this long is
    // still answered.
    static constexpr std::size_t maximumRequestBytes = 0x100000;
    // The longest terminal name the TN query reports.
    static constexpr std::size_t maximumTerminalNameBytes = 128;

    // Not retained: the handler lives within one parse of its terminal.
    explicit XTGETTCAP(Terminal& terminal) : terminal_(terminal) {}

    void hook(SequenceId id, const CsiParameters& parameters) override;
    void put(std::span<const std::uint8_t> data) override;
    void unhook() override;

    // The table key of one requested name: its hexadecimal digits upper-cased;
    // none when it is empty, of odd length or holds any other byte.
    static std::optional<std::string> normalizedKey(std::span<const std::uint8_t> name);

  private:
    void replyTo(std::span<const std::uint8_t> name);
    void replyWithTerminalName();
    void send(std::span<const std::uint8_t> bytes);

    Terminal& terminal_;
    std::vector<std::uint8_t> data_;
    bool isDiscarded_ = false;
};

}  // namespace tervix

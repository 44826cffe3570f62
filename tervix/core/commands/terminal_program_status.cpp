// The terminal's side of program status records: the OSC 7501 handler, the
// support query and the removals, each reported to the host.
#include "tervix/core/parser/osc_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

void reportRecords(Terminal& terminal, const std::shared_ptr<TerminalDelegate>& delegate) {
    if (delegate) delegate->programStatusChanged(terminal, terminal.programStatusRecords());
}

}  // namespace

void Terminal::oscProgramStatus(std::span<const std::uint8_t> payload, std::uint8_t terminator) {
    if (payload.size() > 4087) return;
    if (payload.size() == 1 && payload[0] == '?') {
        // The support query; always answered in 7-bit form, with the
        // terminator the program used.
        std::string reply = "\x1b]7501;?";
        reply += terminator == 0x07 ? "\x07" : "\x1b\\";
        if (auto d = delegate())
            d->send(*this, std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
        return;
    }
    auto report = ProgramStatusReport::parse(oscTextOf(payload));
    if (!report) return;
    if (report->clear) return clearProgramStatus(report->id);
    programStatusStore.replace(std::move(*report->record));
    reportRecords(*this, delegate());
}

void Terminal::clearProgramStatus(std::string_view id) {
    if (programStatusStore.clear(id)) reportRecords(*this, delegate());
}

void Terminal::programStatusProcessExited() {
    if (programStatusStore.removeActiveRecords()) reportRecords(*this, delegate());
}

}  // namespace tervix

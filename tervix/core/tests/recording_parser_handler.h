// A ParserHandler that writes down what it receives as readable lines, with
// neighbouring text runs (and DCS data pieces) joined: how the parser cut
// them depends on chunk boundaries, what they add up to must not.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/parser/escape_sequence_parser.h"
#include "tervix/core/parser/parser_handler.h"

namespace tervix::testing {

inline std::string escapeBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

inline std::string describeId(SequenceId id) {
    std::string out;
    const CollectedBytes collected = collectedBytes(id);
    for (std::uint8_t b : collected.view())
        out += static_cast<char>(b);
    if (collectOverflowed(id)) out += "+";
    out += static_cast<char>(finalByte(id));
    return out;
}

// "1;2:3" — a colon where the parameter before it was followed by one.
inline std::string describeParameters(const CsiParameters& p) {
    std::string out;
    for (int k = 0; k < p.count(); ++k) {
        if (k > 0) out += p.isFollowedByColon(k - 1) ? ":" : ";";
        out += std::to_string(p[k]);
    }
    return out;
}

class RecordingParserHandler : public ParserHandler {
  public:
    std::vector<std::string> events;
    // Record resetReadingBuffer calls too (noisy, so off by default).
    bool recordReadingBufferResets = false;
    // When set, ESC c resets this parser, as the terminal's RIS does.
    EscapeSequenceParser* parser = nullptr;
    // DCS final bytes for which no handler is returned.
    std::string unhandledDcsFinals = "x";

    void handlePrintBorrowed(std::span<const std::uint8_t> run) override {
        appendJoined("print ", escapeBytes(run));
    }
    void dispatchExecute(std::uint8_t code) override {
        events.push_back("execute " + escapeBytes({&code, 1}));
    }
    void dispatchEsc(SequenceId id) override {
        events.push_back("esc " + describeId(id));
        if (parser != nullptr && id == sequenceId('c')) parser->reset(*this);
    }
    void dispatchCsi(SequenceId id, const CsiParameters& parameters) override {
        events.push_back("csi " + describeId(id) + " " + describeParameters(parameters));
    }
    void dispatchAccumulatedOsc(const OscString& osc) override {
        events.push_back("osc " + escapeBytes({&osc.terminator, 1}) +
                         (osc.ignoredPrefixBytes ? " dropped-c0 " : " ") + escapeBytes(osc.bytes));
    }
    std::unique_ptr<DcsHandler> dispatchDcs(SequenceId id, const CsiParameters&) override {
        if (unhandledDcsFinals.find(static_cast<char>(finalByte(id))) != std::string::npos) {
            events.push_back("dcs none " + describeId(id));
            return nullptr;
        }
        return std::make_unique<Dcs>(*this);
    }
    void dispatchApc(std::uint8_t command, std::span<const std::uint8_t> content) override {
        events.push_back("apc " + escapeBytes({&command, 1}) + " " + escapeBytes(content));
    }
    void resetReadingBuffer() override {
        if (recordReadingBufferResets) events.push_back("reset-reading-buffer");
    }
    void parseError(const ParsingState& state) override {
        events.push_back("error " + std::string(name(state.currentState)) + " " +
                         escapeBytes({&state.code, 1}));
        lastErrorLine = parseErrorLine(state);
    }

    std::string lastErrorLine;

  private:
    class Dcs : public DcsHandler {
      public:
        explicit Dcs(RecordingParserHandler& owner) : owner_(owner) {}
        void hook(SequenceId id, const CsiParameters& parameters) override {
            owner_.events.push_back("dcs hook " + describeId(id) + " " +
                                    describeParameters(parameters));
        }
        void put(std::span<const std::uint8_t> data) override {
            owner_.appendJoined("dcs put ", escapeBytes(data));
        }
        void unhook() override { owner_.events.push_back("dcs unhook"); }

      private:
        RecordingParserHandler& owner_;
    };

    // Extends the last event only when it is a run of the same kind and
    // nothing was recorded after it.
    void appendJoined(std::string_view kind, const std::string& text) {
        if (events.size() == joinableCount_ && joinableKind_ == kind) {
            events.back() += text;
        } else {
            events.push_back(std::string(kind) + text);
        }
        joinableKind_ = kind;
        joinableCount_ = events.size();
    }

    std::string_view joinableKind_;
    std::size_t joinableCount_ = 0;
};

}  // namespace tervix::testing

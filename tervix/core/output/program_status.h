// Program status records: what a program running in the terminal says it is
// doing (OSC 7501), one record per record id, at most 256 kept.
//
// Records come from whatever a pane prints, so they are data, never
// authority: the terminal only stores them and reports them to its host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervix {

enum class TerminalProgramStatusState : std::uint8_t { idle, working, done, blocked, error };
enum class TerminalProgramStatusKind : std::uint8_t { permission, question, auth };

std::optional<TerminalProgramStatusState> programStatusStateFromText(std::string_view text);
std::optional<TerminalProgramStatusKind> programStatusKindFromText(std::string_view text);

struct TerminalProgramStatus {
    std::string id;
    TerminalProgramStatusState state = TerminalProgramStatusState::idle;
    std::optional<TerminalProgramStatusKind> kind;  // only when blocked
    std::optional<std::int64_t> progress;           // 0-100; only when working or blocked
    std::optional<std::string> app;
    // The app that applies after inheritance along the id's ancestry; only
    // resolved in the copies the store hands out.
    std::optional<std::string> effectiveApp;
    std::optional<std::string> title;
    std::optional<std::string> message;

    friend bool operator==(const TerminalProgramStatus&, const TerminalProgramStatus&) = default;
};

// One parsed OSC 7501 payload.
struct ProgramStatusReport {
    std::string id;
    bool clear = false;
    std::optional<TerminalProgramStatus> record;  // present exactly when not clear

    // None when the payload is rejected or names nothing.
    static std::optional<ProgramStatusReport> parse(std::string_view payload);
    static bool validId(std::string_view id);
    static bool validSegment(std::string_view segment);
    // Strict Base64 (padding optional) of UTF-8 without control characters,
    // at most limit bytes.
    static std::optional<std::string> decodeText(std::string_view value, std::size_t limit);
};

class TerminalProgramStatusStore {
  public:
    static constexpr std::size_t capacity = 256;

    // Inserts or replaces, making it the most recently updated; a new id in
    // a full store evicts the least recently updated record.
    void replace(TerminalProgramStatus record);
    // The record and its descendants ("id/…"); the empty id removes all.
    bool clear(std::string_view id);
    // Drops every working or blocked record.
    bool removeActiveRecords();
    std::vector<TerminalProgramStatus> snapshots() const;
    std::optional<TerminalProgramStatus> snapshot(std::string_view id) const;
    std::size_t size() const { return records_.size(); }

  private:
    template <typename Predicate>
    bool removeWhere(Predicate&& predicate);
    TerminalProgramStatus resolved(const TerminalProgramStatus& record) const;

    std::unordered_map<std::string, TerminalProgramStatus> records_;
    std::vector<std::string> updateOrder_;  // least recently updated first
};

}  // namespace tervix

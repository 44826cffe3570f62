// Matching what a person types against names in the pickers: "contains",
// ignoring case by Unicode case folding. The query is folded once, so a
// list can be filtered per keystroke without folding it again per entry.
#pragma once

#include <string>
#include <string_view>

namespace app {

class FoldedQuery {
  public:
    explicit FoldedQuery(std::string_view query);
    bool empty() const { return folded_.empty(); }
    // The text contains the query, both case-folded; every text contains
    // the empty query.
    bool foundIn(std::string_view text) const;
    // The text equals the query, both case-folded.
    bool equals(std::string_view text) const;

  private:
    std::u16string folded_;
    bool ascii_ = true;
};

bool containsIgnoringCase(std::string_view text, std::string_view query);

}  // namespace app

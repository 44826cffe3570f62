// The update feed: a small JSON document at an HTTPS address, naming the
// newest version and the page it is downloaded from:
//   {"version": "0.2.0", "url": "https://…/download"}
// The app only compares versions and offers that page; it never downloads
// or installs anything itself.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace app {

// A dotted version of decimal numbers ("1", "0.2.10"); missing trailing
// numbers count as 0, so "1.2" equals "1.2.0".
class Version {
  public:
    static std::optional<Version> parse(std::string_view text);
    const std::string& text() const { return text_; }
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

  private:
    std::vector<unsigned long> parts_;
    std::string text_;
};

struct UpdateFeed {
    Version version;
    std::string downloadPage;  // an https URL
};

// Fails with a sentence for anything but an object with a valid "version"
// and an https "url".
Result<UpdateFeed> parseUpdateFeed(std::string_view body);

// The version to offer: the feed's when it is newer than the running one.
std::optional<std::string> newerVersion(const UpdateFeed& feed, std::string_view running);

}  // namespace app

// The terminal package's build identity, fixed when the package is built.
// XTVERSION reports tag, branch and version; commit and
// hasUncommittedChanges are for hosts that show where a build came from.
#pragma once

#include <optional>
#include <string_view>

namespace tervix::TervixBuildInfo {

inline constexpr std::optional<std::string_view> tag = "v1.99.0";
inline constexpr std::optional<std::string_view> branch = std::nullopt;
inline constexpr std::string_view version = "v1.99.0";

// The sources' revision id and whether the tree had local changes, when the
// build passes them in (ORVANE_BUILD_COMMIT, a string literal, and
// ORVANE_BUILD_DIRTY, 0 or 1); absent otherwise, rather than a guess.
#ifdef ORVANE_BUILD_COMMIT
inline constexpr std::optional<std::string_view> commit = ORVANE_BUILD_COMMIT;
#else
inline constexpr std::optional<std::string_view> commit = std::nullopt;
#endif
#ifdef ORVANE_BUILD_DIRTY
inline constexpr std::optional<bool> hasUncommittedChanges = ORVANE_BUILD_DIRTY != 0;
#else
inline constexpr std::optional<bool> hasUncommittedChanges = std::nullopt;
#endif

}  // namespace tervix::TervixBuildInfo

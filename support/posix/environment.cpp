/*
 * Holds the variables as whole strings in one list, which set and get search from the front, so
 * the first entry with a name decides.
 */
#include "support/posix/environment.h"

#include <unistd.h>

namespace posix {
namespace {

// Checking the '=' keeps PATH from matching "PATHS=x", while "PATH=" matches with an empty value.
bool has_name(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

}  // namespace

Environment Environment::inherited() {
    Environment env;
    for (char** p = ::environ; p && *p; ++p)
        env.entries_.emplace_back(*p);
    return env;
}

void Environment::set(std::string_view name, std::string_view value) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
    for (auto& existing : entries_) {
        if (has_name(existing, name)) {
            existing = std::move(entry);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
    for (const auto& entry : entries_) {
        // The view points into the stored entry, so a later set can invalidate it.
        if (has_name(entry, name)) return std::string_view(entry).substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace posix

/*
 * Decides whose size each terminal gets, from one record per terminal holding the clients' wishes
 * and the present owner. Stating a size, claiming or typing may make the calling client the owner,
 * while a release hands ownership to another client that still has a wish. The results are sizes
 * for the caller to apply, so a record changes before its terminal does.
 */
#include "daemon/terminals/owners.h"

#include <algorithm>

namespace server {

void Sizing::want(const std::string& client, Size size) {
    // Erasing before appending keeps one entry per client and the vector in order of wishing,
    // which `release` relies on when it takes the last entry.
    std::erase_if(wanted, [&](const auto& entry) { return entry.first == client; });
    wanted.emplace_back(client, size);
}

std::optional<Size> Sizing::wish(const std::string& client) const {
    for (const auto& [who, size] : wanted) {
        if (who == client) return size;
    }
    return std::nullopt;
}

std::optional<std::string> Owners::owner(const std::string& terminal) const {
    auto it = records_.find(terminal);
    if (it == records_.end()) return std::nullopt;
    return it->second.owner;
}

void Owners::forget(const std::string& terminal) {
    records_.erase(terminal);
}

std::optional<Size> Owners::resize(const std::string& client, const std::string& terminal,
                                   Size size) {
    // Checked before the lookup below, which would create a record with no owner.
    if (size.cols == 0 || size.rows == 0) return std::nullopt;
    Sizing& record = records_[terminal];
    // Recorded even when another client owns the terminal: `typed` and `release` draw on these
    // wishes later.
    record.want(client, size);
    if (!record.owner) record.owner = client;
    if (*record.owner != client) return std::nullopt;
    return size;
}

std::optional<Size> Owners::claim(const std::string& client, const std::string& terminal,
                                  std::optional<std::uint16_t> cols,
                                  std::optional<std::uint16_t> rows) {
    Sizing& record = records_[terminal];
    if (cols && rows && *cols > 0 && *rows > 0) record.want(client, Size{*cols, *rows});
    record.owner = client;
    return record.wish(client);
}

std::optional<Size> Owners::typed(const std::string& client, const std::string& terminal) {
    auto it = records_.find(terminal);
    if (it == records_.end()) return std::nullopt;
    Sizing& record = it->second;
    if (record.owner == client) return std::nullopt;
    auto wish = record.wish(client);
    if (!wish) return std::nullopt;
    record.owner = client;
    return wish;
}

bool Owners::takes_over(const std::string& client, const std::string& terminal) const {
    auto it = records_.find(terminal);
    if (it == records_.end()) return false;
    const Sizing& record = it->second;
    return record.owner != client && record.wish(client).has_value();
}

std::optional<Size> Owners::release(const std::string& client, const std::string& terminal) {
    auto it = records_.find(terminal);
    if (it == records_.end()) return std::nullopt;
    Sizing& record = it->second;
    // The wish goes before a successor is chosen, so the leaver cannot be its own. With wishes
    // from A, B, C in that order and C the owner, C's release makes B the owner and returns B's
    // size.
    std::erase_if(record.wanted, [&](const auto& entry) { return entry.first == client; });
    if (!record.owner) {
        if (record.wanted.empty()) records_.erase(it);
        return std::nullopt;
    }
    if (*record.owner != client) return std::nullopt;
    if (record.wanted.empty()) {
        records_.erase(it);
        return std::nullopt;
    }
    const auto& [next, size] = record.wanted.back();
    record.owner = next;
    return size;
}

std::vector<LeftTerminal> Owners::left(const std::string& client) {
    // The ids are copied first because `release` may erase a record, which would invalidate an
    // iterator over the map.
    std::vector<std::string> terminals;
    terminals.reserve(records_.size());
    for (const auto& [terminal, record] : records_)
        terminals.push_back(terminal);
    std::vector<LeftTerminal> owned;
    for (const std::string& terminal : terminals) {
        // Read before `release`, which replaces the owner or erases the record.
        const bool owner = records_.at(terminal).owner == client;
        auto size = release(client, terminal);
        if (owner) owned.push_back(LeftTerminal{terminal, size});
    }
    return owned;
}

const Sizing* Owners::find(const std::string& terminal) const {
    auto it = records_.find(terminal);
    return it == records_.end() ? nullptr : &it->second;
}

}  // namespace server

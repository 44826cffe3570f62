// Agents' status reports and process lifecycle events reaching a pane's records.
#include "events/dispatcher.h"

namespace events {

void Dispatcher::report(const std::string& block_id, status::Report report) {
    status_update(block_id, std::move(report), std::string());
}

void Dispatcher::lifecycle(const std::string& block_id, const std::string& reason) {
    status_update(block_id, std::nullopt, reason);
}

// Process exit does not come through here: exited already holds the non-recursive mutex and has
// cleared running, so it calls the block's statuses directly.
void Dispatcher::status_update(const std::string& block_id, std::optional<status::Report> report,
                               const std::string& reason) {
    std::lock_guard lock(mu_);
    auto [session, block] = inner_.find_block(block_id);
    if (!block || !block->running) return;
    // A present report decides the branch and reason is then ignored, which is why report can pass
    // an empty one.
    auto events =
        report ? block->statuses.apply(std::move(*report)) : block->statuses.lifecycle(reason);
    for (auto& event : events)
        inner_.terminal(session->session_id, block_id, std::move(event));
}

}  // namespace events

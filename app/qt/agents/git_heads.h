// The git heads the agent views show, read off the main thread: a lookup
// answers the cached head of a directory at once (none until the first read
// arrives) and starts a fresh read when the cached one is about a second
// old; `changed` fires when a read brings a different head, so the views
// redraw.
#pragma once

#include <QObject>

#include <optional>
#include <string>

#include "app/core/agents/agent_family.h"
#include "app/core/agents/git_head_cache.h"

namespace app {

class GitHeads : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    std::optional<std::string> describe(const std::optional<std::string>& directory);
    // For AgentFamily::branch and the cards' heads.
    GitHeadLookup lookup() {
        return [this](const std::optional<std::string>& d) { return describe(d); };
    }

  signals:
    void changed();

  private:
    GitHeadCache cache_;
};

}  // namespace app

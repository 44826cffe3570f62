// The live list of agents a paired phone shows: built from every workspace's
// tabs whenever pane metadata changes, and handed to the push relay, which
// drops a state equal to the last one and paces the updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/panes/pane_meta.h"

namespace app {

struct PhoneAgent {
    std::string pane;
    std::string name;
    std::optional<std::string> glyph;
    std::string symbol;
    std::optional<std::uint32_t> color;
    std::string place;
    std::string status;
    std::optional<std::string> message;
    bool permission = false;

    friend bool operator==(const PhoneAgent&, const PhoneAgent&) = default;
};

struct AgentsState {
    std::vector<PhoneAgent> agents;
    int working = 0;
    int blocked = 0;

    friend bool operator==(const AgentsState&, const AgentsState&) = default;
};

inline constexpr std::size_t kPhoneAgents = 6;
inline constexpr std::size_t kPhoneMessageLength = 120;

// Blocked agents first, then working ones, then the rest; at most six, while
// the counts cover all of them. Hidden and ended panes and idle agents are
// left out.
AgentsState agentsState(const EventSnapshot& snapshot, const std::map<std::string, PaneMeta>& metas);

// The first `count` user-perceived characters of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace app

// Telling the person that a pane wants something: when a pane's agent has
// turned blocked or finished, the notification raised for it, the check that
// an answer to a permission prompt still answers the prompt the pane waits
// on, and the list of panes needing the person.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/panes/pane_meta.h"

namespace app {

// Every text is plain text from programs and peers: whoever shows it must not
// read it as markup.
struct Notification {
    std::string pane;  // the request's identifier and its "pane" entry
    std::string title;
    std::string subtitle;
    std::string body;
    // Category "permission": Approve and Deny are offered.
    bool permission = false;
    // The prompt shown: the shown record's id and message. An answer carries
    // them back, so it types into the pane only while the same prompt waits.
    std::optional<std::string> record;
    std::optional<std::string> message;

    friend bool operator==(const Notification&, const Notification&) = default;
};

struct PermissionAnswer {
    std::string pane;
    bool approve = false;
    std::optional<std::string> record;
    std::optional<std::string> message;
};

// What a pane ran, as the person knows it: the program detected in it when
// it is not the plain shell ("Claude Code", "Emacs"); else the agent that
// reported a status record there ("Codex" for app=codex, "myagent" for an
// app without a logo, else the record's id); else the foreground program
// the daemon reported ("top"); else "Shell".
std::string ranInPane(const PaneMeta& meta);

// The notification for a pane of the workspace labelled `workspace`, in the
// tab labelled `tab` (none for a hidden pane); its title names the pane by
// what ran in it.
Notification notificationFor(const std::string& pane, const PaneMeta& meta, const std::string& workspace,
                             const std::optional<std::string>& tab);

// The pane's status as `metas` hold it; none for a pane they do not hold.
std::optional<std::string> knownStatus(const std::map<std::string, PaneMeta>& metas, const std::string& pane);

// Whether a pane whose status was `before` and is `after` has just turned
// blocked or finished, which the person is told once. A pane the app did not
// know before counts as having had no status.
bool turnedBlockedOrDone(const std::optional<std::string>& before,
                         const std::optional<std::string>& after);

// The panes of `after` that turned blocked or finished since `before`, by id.
std::vector<std::string> panesTurnedBlockedOrDone(const std::map<std::string, PaneMeta>& before,
                                                  const std::map<std::string, PaneMeta>& after);

// True when the pane still waits for a permission answer, and on the very
// prompt the answer was given to (same record id and message).
bool answersPendingPrompt(const PaneMeta* meta, const PermissionAnswer& answer);

// Every pane of the workspaces in display order: each tab's docked then
// floating panes, then the workspace's hidden panes.
std::vector<std::string> panesInDisplayOrder(const std::vector<const SessionSnapshot*>& ordered);

// The blocked panes in display order; when none is, the finished ones.
std::vector<std::string> panesNeedingYou(const std::vector<const SessionSnapshot*>& ordered,
                                         const std::map<std::string, PaneMeta>& metas);

}  // namespace app

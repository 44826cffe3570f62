// The store's remote-host operations on an in-memory daemon link: the
// requests they send and what they make of the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using namespace workspace_fixture;
using O = JSONValue::Object;

// Drives a store built by the fixture while each test plays the daemon. A store call queues its
// requests in the fake link, the test compares the queued bodies, and an answer goes to the oldest
// waiting request and takes it off the queue. The store's handler for that reply then updates the
// host lists, the notice or commandError, and may queue follow-up requests. Answers must therefore
// be given in the order in which the requests were made.
std::vector<O> sentBodies(FakeDaemonLink& daemon) {
    std::vector<O> out;
    for (const auto& p : daemon.requests) out.push_back(p.body);
    return out;
}

Msg hostsReply(std::vector<RemoteHost> list) {
    Msg m;
    m.type = "hosts.list";
    m.hosts = std::move(list);
    return m;
}

// The message is optional because the direct-connection notices differ with and without one.
Msg okReply(std::optional<std::string> message = std::nullopt) {
    Msg m;
    m.type = "ok";
    m.message = std::move(message);
    return m;
}

// The two hosts differ in the optional parts: this one has a user and a port of its own, the next
// has no user and port 22.
const RemoteHost kBuild{"h-build", "build", "build.example", "dev", 2222};
const RemoteHost kVm{"h-vm", "vm", "192.168.64.5", std::nullopt, 22};

TEST(WorkspaceHosts, ListRefreshesAndItsFailures) {
    Fixture f;
    f.store->refreshHosts();
    EXPECT_EQ(sentBodies(f.daemon), (std::vector<O>{{{"type", "hosts.list"}}}));
    f.daemon.answer(hostsReply({kBuild, kVm}));
    EXPECT_EQ(f.store->hosts(), (std::vector<RemoteHost>{kBuild, kVm}));

    // A failure keeps the list and says why.
    f.store->refreshHosts();
    f.daemon.answer(Error("daemon is not connected"));
    EXPECT_EQ(f.store->hosts(), (std::vector<RemoteHost>{kBuild, kVm}));
    EXPECT_EQ(f.store->commandError(), "daemon is not connected");

    // A reply without hosts empties it.
    f.store->refreshHosts();
    // Nothing is assigned to hosts here, whereas hostsReply sets it even for an empty list.
    Msg bare;
    bare.type = "hosts.list";
    f.daemon.answer(bare);
    EXPECT_TRUE(f.store->hosts().empty());

    // The daemon's announcement of a change refreshes the list.
    f.store->apply(event(9, "server", "hosts_changed", {{"hash", "0123456789abcdef"}}));
    // Stops the test before front() is called on an empty queue.
    ASSERT_FALSE(f.daemon.requests.empty());
    EXPECT_EQ(f.daemon.requests.front().body, (O{{"type", "hosts.list"}}));
}

TEST(WorkspaceHosts, FoundHostsLeaveSavedHostNamesOut) {
    Fixture f;
    f.store->refreshHosts();
    f.daemon.answer(hostsReply({kBuild}));
    f.store->refreshFoundHosts();
    // Both lookups go out together, neither waiting for the other, so the first answer below
    // belongs to the tailnet request and the second to the VM request.
    EXPECT_EQ(sentBodies(f.daemon), (std::vector<O>{{{"type", "hosts.tailnet"}}, {{"type", "hosts.vms"}}}));
    // Only the hostname matches the saved kBuild; id, label, user and port all differ. It is still
    // left out, so the hostname alone decides. The next host differs from the saved hostname in
    // case only and stays, so the comparison is case-sensitive.
    const RemoteHost sameName{"other-id", "Other label", "build.example", "root", 22};
    const RemoteHost otherCase{"peer", "Build", "BUILD.example", std::nullopt, 22};
    Msg tailnet = hostsReply({sameName, otherCase});
    tailnet.type = "hosts.tailnet";
    f.daemon.answer(tailnet);
    // A failing VM lookup empties only its own list.
    f.daemon.answer(Error("unknown variant"));
    EXPECT_EQ(f.store->tailnetHosts(), std::vector<RemoteHost>{otherCase});
    EXPECT_TRUE(f.store->vmHosts().empty());
    // Unlike a failed refreshHosts, a failed lookup of found hosts is not reported.
    EXPECT_FALSE(f.store->commandError());
}

TEST(WorkspaceHosts, AddingAHostListsAndOpensAWorkspaceOnIt) {
    Fixture f;
    f.store->addRemoteHost("build", "build.example", std::string("dev"), 2222);
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    // A copy, because the answer below removes the request from the queue while `host` still
    // refers into this body.
    const O sent = f.daemon.requests.front().body;
    EXPECT_EQ(sent.at("type"), JSONValue("hosts.add"));
    const O& host = *sent.at("host").object();
    const std::string id = *host.at("id").string();
    // 32 hex digits and 4 dashes make 36 characters; the next check rules out upper-case digits.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(host, (O{{"id", id}, {"label", "build"}, {"hostname", "build.example"}, {"user", "dev"},
                       {"port", 2222}}));
    f.daemon.answer(okReply());
    const auto after = sentBodies(f.daemon);
    // Both requests are queued as soon as the add is accepted: creating the workspace does not
    // wait for the refreshed list.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], (O{{"type", "hosts.list"}}));
    const O& create = *after[1].at("command").object();
    EXPECT_EQ(create.at("op"), JSONValue("create_session"));
    EXPECT_EQ(create.at("label"), JSONValue("build"));
    // The new workspace is bound to the very object sent with hosts.add, generated id included.
    EXPECT_EQ(create.at("remote"), JSONValue(host));

    // Refused: said, and nothing else happens.
    f.daemon.requests.clear();
    // The store passes the hostname on as typed; the refusal comes from the daemon's reply.
    f.store->addRemoteHost("bad", "-oProxyCommand=x", std::nullopt, 22);
    f.daemon.answer(Error("invalid SSH hostname"));
    EXPECT_EQ(f.store->commandError(), "invalid SSH hostname");
    EXPECT_TRUE(f.daemon.requests.empty());
}

TEST(WorkspaceHosts, UpdateRemoveOpenAndEdit) {
    Fixture f;
    f.store->refreshHosts();
    f.daemon.answer(hostsReply({kBuild}));

    // Stays empty until the callback runs, which tells "not called yet" apart from a failed
    // result.
    std::optional<Result<void>> updated;
    RemoteHost moved = kBuild;
    moved.hostname = "new.example";
    f.store->updateRemoteHost(moved, [&](Result<void> r) { updated = r; });
    EXPECT_EQ(sentBodies(f.daemon), (std::vector<O>{{{"type", "hosts.update"}, {"host", moved.wire()}}}));
    // An accepted update leads to two more requests, a new host list and a snapshot, because
    // workspaces carry their own copy of the host. The test answers all three before it looks at
    // the result.
    f.daemon.answer(okReply());
    f.daemon.answer(hostsReply({moved}));
    SessionSnapshot bound = session("r", "Remote", {"x"});
    bound.remote = moved;
    f.daemon.answerSnapshot(snapshot("i1", 3, {session("default", "Main", {"a"}), bound}));
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->ok());
    EXPECT_EQ(f.store->hosts(), std::vector<RemoteHost>{moved});
    EXPECT_EQ(f.store->snapshot()->sessions.at("r").remote, moved);

    // A refused update goes to the caller, not to commandError.
    updated.reset();
    // kVm is not in the store's list at this point, yet the request is sent and the daemon
    // decides.
    f.store->updateRemoteHost(kVm, [&](Result<void> r) { updated = r; });
    f.daemon.answer(Error("unknown host"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->message(), "unknown host");
    EXPECT_FALSE(f.store->commandError());

    // Opening: the bound workspace is selected; an unbound host gets a new one.
    f.store->openHost(moved);
    // Selecting sends nothing: the single request counted below comes from opening kVm.
    EXPECT_EQ(f.store->sessionID(), "r");
    f.store->openHost(kVm);
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests.front().body.at("command").object()->at("label"), JSONValue("vm"));
    f.daemon.requests.clear();

    // Editing a host saved under the same id edits the saved copy.
    RemoteHost stale = kBuild;
    // `stale` still says "build.example" under the id "h-build", while the saved host with that id
    // now says "new.example". The editor must get the saved one, and opening it closes the picker.
    f.store->setSessionPickerOpen(true);
    f.store->beginEditingHost(stale);
    EXPECT_EQ(f.store->editingHost(), moved);
    EXPECT_EQ(f.store->editor(), EditorKind::editHost);
    EXPECT_FALSE(f.store->sessionPickerOpen());

    f.store->removeRemoteHost(moved);
    EXPECT_EQ(sentBodies(f.daemon), (std::vector<O>{{{"type", "hosts.remove"}, {"host_id", "h-build"}}}));
    f.daemon.answer(Error("unknown host"));
    EXPECT_EQ(f.store->commandError(), "unknown host");
    // The refused removal queued no refresh, so this answer reaches the second removal, and only
    // its success asks for the list.
    f.store->removeRemoteHost(moved);
    f.daemon.answer(okReply());
    EXPECT_EQ(sentBodies(f.daemon), (std::vector<O>{{{"type", "hosts.list"}}}));
}

TEST(WorkspaceHosts, DirectConnectionNotices) {
    Fixture f;
    f.store->setDirectConnection(kBuild, true);
    EXPECT_EQ(sentBodies(f.daemon),
              (std::vector<O>{{{"type", "hosts.service"}, {"host_id", "h-build"}, {"enable", true}}}));
    // The progress notice is up before the daemon has replied.
    EXPECT_EQ(f.store->notice(), "Setting up direct connection to build\u2026");
    f.daemon.answer(okReply());
    // With no message in the reply, the notice falls back to "done" after the host's label.
    EXPECT_EQ(f.store->notice(), "build: done");

    f.store->setDirectConnection(kBuild, false);
    EXPECT_EQ(f.store->notice(), "Turning off direct connection to build\u2026");
    f.daemon.answer(okReply("service removed"));
    EXPECT_EQ(f.store->notice(), "build: service removed");

    f.store->setDirectConnection(kBuild, true);
    f.daemon.answer(Error("cannot run ssh: No such file or directory (os error 2)"));
    // A failure takes the progress notice down, so it does not stay beside the error.
    EXPECT_FALSE(f.store->notice());
    EXPECT_EQ(f.store->commandError(), "cannot run ssh: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace app

// The client core against the real daemon in a temporary home.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_peer.h"
#include "app/tests/daemon_process.h"
#include "app/tests/poll_transport.h"

namespace app::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A client core on a PollTransport, recording what reaches its hooks.
struct Client {
    // Declared before core, which is built on a reference to it; members are destroyed in reverse,
    // so io also outlives core.
    PollTransport io;
    DaemonClientCore core;
    std::vector<EventSnapshot> snapshots;
    std::vector<EventEnvelope> events;
    int disconnects = 0;

    // The hooks capture this, so a Client has to stay where it was built. io.attach comes in the
    // body because core must exist before io can be given it.
    Client(const fs::path& socket, std::string exe = daemonExe())
        : io(std::move(exe)), core(io, socket.string()) {
        io.attach(core);
        core.hooks().onSnapshot = [this](const EventSnapshot& s) { snapshots.push_back(s); };
        core.hooks().onEvent = [this](const EventEnvelope& e) { events.push_back(e); };
        core.hooks().onDisconnect = [this] { ++disconnects; };
    }
    // Daemons launched by the client have no DaemonProcess to stop them, so each recorded pid is
    // killed here.
    ~Client() {
        for (pid_t pid : io.launched) stopLaunched(pid);
    }

    bool becomesLive() { return io.pumpUntilLive(); }
    Result<Msg> call(JSONValue::Object body) { return io.call(std::move(body)); }
};

// A client that says hello and leaves: two events in the daemon's stream.
void comeAndGo(const fs::path& socket, int times) {
    for (int i = 0; i < times; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The last byte is left out of the copy: addr is zeroed, so the path stays terminated even
        // when it fills the field.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // later checks.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string hello = FrameDecoder::frame(R"({"type":"hello","id":1,"protocol":2})");
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(hello.size()));
        char reply[4096];
        // Waiting for the reply makes sure the daemon has taken the hello before the connection
        // closes, so that the visit counts as an arrival and a departure.
        ASSERT_GT(::recv(fd, reply, sizeof reply, 0), 0);
        ::close(fd);
    }
}

// The target of one descriptor link of a process. A link that cannot be read gives an empty string
// instead of throwing.
std::string procLink(pid_t pid, const std::string& fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, ec).string();
}

// Field 6 of /proc/<pid>/stat: the session id.
pid_t sessionOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold spaces and brackets, so fields are counted
    // from the last ')'. From "12 (a b) c) S 1 12 12" the rest is "S 1 12 12": state S, parent 1,
    // group 12, session 12.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    return session;
}

// With no daemon listening, the client has to launch one; the test then inspects that process
// through /proc for its session, its standard streams and its inherited descriptors.
TEST(AppClientEndToEnd, LaunchesADetachedDaemonWhenNoneAnswers) {
    TempDir home;
    const fs::path socket = home.path() / "Library/Application Support/Orvane/daemon.sock";
    // A descriptor this process leaves inheritable: the daemon must not get it.
    const int marker = ::open((home.path() / "marker").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(marker, 0);

    Client client(socket);
    client.io.launchHome = home.path();
    // A request made from inside the snapshot hook goes out once connected.
    std::optional<Result<Msg>> pong;
    // This replaces the recording hook set by Client, so it has to store the snapshot itself for
    // the checks below.
    client.core.hooks().onSnapshot = [&](const EventSnapshot& s) {
        client.snapshots.push_back(s);
        client.core.request(JSONValue::Object{{"type", "ping"}},
                            [&](Result<Msg> r) { pong = std::move(r); });
    };
    client.core.start();
    // The marker stays open until the client is live, so it is certain to have been open when the
    // daemon was launched.
    ASSERT_TRUE(client.becomesLive()) << "down: " << client.core.down();
    ::close(marker);
    ASSERT_EQ(client.io.launched.size(), 1u);
    const pid_t daemon = client.io.launched[0];

    // A session's id is the pid of the process that created it, so equality means the daemon
    // started its own session and is detached from the test's.
    EXPECT_EQ(sessionOf(daemon), daemon) << "not the leader of its own session";
    for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(procLink(daemon, fd), "/dev/null") << fd;
    // Looks at every descriptor the daemon holds, since an inherited one could sit at any number.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(daemon) + "/fd")) {
        EXPECT_NE(procLink(daemon, entry.path().filename()), (home.path() / "marker").string())
            << "descriptor " << entry.path().filename() << " leaked into the daemon";
    }

    ASSERT_TRUE(client.io.pumpUntil([&] { return pong.has_value(); }));
    ASSERT_TRUE(pong->ok()) << pong->message();
    EXPECT_EQ((*pong)->type, "pong");
    ASSERT_EQ(client.snapshots.size(), 1u);
    // The instance name begins with the daemon's pid, up to the first '-'. Comparing it with the
    // launched pid proves that the snapshot came from that very process.
    EXPECT_EQ(client.snapshots[0].instance.substr(0, client.snapshots[0].instance.find('-')),
              std::to_string(daemon));
}

// Makes the client fall behind until events are lost, then checks that one resync brings a new
// snapshot and that the stream continues from it.
TEST(AppClientEndToEnd, AGapRecoversThroughExactlyOneResync) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());

    Client client(socket);
    // Set before start so that it applies to the connection. With a small buffer, and no pumping
    // while comeAndGo runs, the daemon's output to this client backs up early.
    client.io.receiveBuffer = 4096;
    client.core.start();
    ASSERT_TRUE(client.becomesLive());
    const std::string instance = client.snapshots[0].instance;

    // Far more events than the daemon keeps for a subscriber that stopped reading.
    comeAndGo(socket, 3000);
    // Only now does the client read again: it meets the gap and asks for the second snapshot.
    ASSERT_TRUE(client.io.pumpUntil([&] { return client.snapshots.size() == 2; }));
    const std::uint64_t resynced = client.snapshots[1].sequence;
    EXPECT_EQ(client.snapshots[1].instance, instance);
    // 3000 visits make 6000 events, and the snapshot may fall up to 1024 short of them. Starting
    // from sequence 1, it must have reached at least 4977.
    EXPECT_GE(resynced, client.snapshots[0].sequence + 6000 - 1024);

    // The stream goes on gap-free from the fresh snapshot.
    comeAndGo(socket, 2);
    // Two visits make four events, so the cursor must move by four. The wait accepts more, and the
    // next line then insists on exactly four.
    ASSERT_TRUE(client.io.pumpUntil([&] { return client.core.cursor().sequence >= resynced + 4; }));
    EXPECT_EQ(client.core.cursor().sequence, resynced + 4);
    int resyncs = 0;
    for (const std::string& f : client.io.writtenFrames) {
        // The comparison adds 1 for each written frame that holds a resync request.
        resyncs += f.find(R"("type":"events.resync")") != std::string::npos;
    }
    EXPECT_EQ(resyncs, 1);
    EXPECT_EQ(client.snapshots.size(), 2u);
    EXPECT_EQ(client.disconnects, 0);
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(client.events.back().sequence, resynced + 4);
}

// Losing the daemon has to fail the request in flight, and the client must then launch a successor
// and see that it is another instance.
TEST(AppClientEndToEnd, ARestartedDaemonFailsWaitingRequestsAndIsRecognised) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess first(home.path(), socket);
    ASSERT_TRUE(first.waitAccepting());
    Client client(socket);
    client.io.launchHome = home.path();
    client.core.start();
    ASSERT_TRUE(client.becomesLive());

    // The daemon stops answering, then dies with a request waiting.
    first.signal(SIGSTOP);
    std::optional<Result<Msg>> waiting;
    client.core.request(JSONValue::Object{{"type", "ping"}},
                        [&](Result<Msg> r) { waiting = std::move(r); });
    // Read after the ping took its id, so this is the id that the hello of the next connection
    // must carry: numbering goes on across connections.
    const std::int64_t nextID = client.core.nextID();
    // SIGKILL also ends a stopped process, so no SIGCONT is needed first.
    first.kill();
    ASSERT_TRUE(client.io.pumpUntil([&] { return waiting.has_value(); }));
    EXPECT_EQ(waiting->message(), "daemon disconnected");
    EXPECT_EQ(client.disconnects, 1);

    // The client launches a new daemon itself and follows the new instance.
    ASSERT_TRUE(client.becomesLive());
    // The first daemon was started by DaemonProcess and is not in this list, so the single entry
    // is the successor.
    ASSERT_EQ(client.io.launched.size(), 1u);
    ASSERT_EQ(client.snapshots.size(), 2u);
    EXPECT_NE(client.snapshots[1].instance, client.snapshots[0].instance);
    EXPECT_EQ(*client.core.cursor().instance, client.snapshots[1].instance);
    // Each connection writes a hello; the loop keeps the last one, which belongs to the new
    // daemon.
    std::string hello;
    for (const std::string& f : client.io.writtenFrames) {
        if (f.find(R"("type":"hello")") != std::string::npos) hello = f;
    }
    EXPECT_NE(hello.find(R"("id":)" + std::to_string(nextID)), std::string::npos) << hello;
    auto pong = client.call({{"type", "ping"}});
    ASSERT_TRUE(pong.ok()) << pong.message();
}

// What the daemon sends decodes, and the recorded stream cuts into the same
// payloads wherever it is split.
TEST(AppClientEndToEnd, ARecordedSessionDecodesAtEverySplitPoint) {
    TempDir home;
    const fs::path socket = home.path() / ".orvane/daemon.sock";
    DaemonProcess daemon(home.path(), socket);
    ASSERT_TRUE(daemon.waitAccepting());
    Client client(socket);
    client.core.start();
    ASSERT_TRUE(client.becomesLive());

    JSONValue::Object colours{{"background", 1317924},
                              {"foreground", 16777215},
                              {"accent", 255},
                              {"cursor", 0},
                              {"palette", JSONValue::Array{0, 1, 2}}};
    // Chosen so that the replies, together with the failing command and the visits below, cover
    // the message types looked for at the end.
    const JSONValue::Object requests[] = {
        {{"type", "ping"}},
        {{"type", "events.snapshot"}},
        {{"type", "ui.appearance"},
         {"appearance",
          JSONValue::Object{{"mode", "dark"}, {"light", colours}, {"dark", colours}}}},
        {{"type", "layout.command"},
         {"command", JSONValue::Object{{"op", "label"}, {"session", "default"}, {"label", "Work"}}}},
    };
    for (const JSONValue::Object& body : requests) {
        auto reply = client.call(body);
        EXPECT_TRUE(reply.ok()) << reply.message();
    }
    // A refused command puts an error message into the recording while the connection stays up.
    EXPECT_EQ(client.call({{"type", "layout.command"},
                           {"command", JSONValue::Object{{"op", "label"}, {"session", "nowhere"},
                                                         {"label", "x"}}}})
                  .message(),
              "unknown session");
    comeAndGo(socket, 2);
    // The two visits account for four events, so at least one more must have come from elsewhere,
    // such as the changes requested above.
    EXPECT_TRUE(client.io.pumpUntil([&] { return client.events.size() >= 5; }));
    EXPECT_EQ(client.disconnects, 0);

    // The client never disconnected, so the whole session lies in the first recorded connection.
    const std::string stream = client.io.received.begin()->second;
    FrameDecoder whole;
    // Decoding the stream in one piece gives the reference that every split is compared with.
    auto expected = whole.push(stream);
    ASSERT_TRUE(expected.ok());
    std::set<std::string> types;
    for (const std::string& payload : *expected) {
        auto msg = Msg::decode(payload);
        ASSERT_TRUE(msg.ok()) << msg.message() << " in " << payload;
        types.insert(msg->type);
    }
    for (const char* type : {"hello_ok", "events.subscribed", "pong", "events.snapshot",
                             "ui.appearance", "appearance", "ok", "error", "events.event"}) {
        EXPECT_TRUE(types.count(type)) << "no " << type << " recorded";
    }
    // Runs from 0 to the full size inclusive, so either piece may be empty, and cuts also fall
    // inside frame headers. Each round decodes the whole stream again, so a longer recording costs
    // time quadratically.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameDecoder d;
        auto a = d.push(std::string_view(stream).substr(0, cut));
        // Uses the same decoder as the first piece: the bytes of an unfinished frame must have
        // been kept for this push.
        auto b = d.push(std::string_view(stream).substr(cut));
        ASSERT_TRUE(a.ok() && b.ok());
        a->insert(a->end(), b->begin(), b->end());
        ASSERT_EQ(*a, *expected) << "split at " << cut;
    }
}

// --- whom the client talks to ------------------------------------------------

// A listening socket at `path`, bound by this process.
int listenAt(const fs::path& path) {
    // The caller owns the returned descriptor and closes it. The path must not exist yet, because
    // bind refuses a name already taken.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an int.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 64), 0);  // room for every attempt, none accepted
    return fd;
}

// Connects to the path and returns the verdict on the peer. The connection completes in the
// listener's backlog, so nobody has to accept it first.
Result<void> checkAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // Worded apart from the refusals, so a socket that cannot be reached is not mistaken for
        // one that was rejected.
        return Error("cannot connect");
    }
    auto checked = checkDaemonPeer(fd, path);
    ::close(fd);
    return checked;
}

TEST(AppDaemonPeer, RefusesWhatAnotherUserCouldControl) {
    TempDir dir;
    const fs::path own = dir.path() / "own";
    // The mode is set separately by chmod, because the one create_directory gives depends on the
    // umask.
    fs::create_directory(own);
    ::chmod(own.c_str(), 0700);
    const int listener = listenAt(own / "daemon.sock");
    EXPECT_TRUE(checkAt(own / "daemon.sock").ok()) << checkAt(own / "daemon.sock").message();

    const fs::path shared = dir.path() / "shared";
    // Mode 0770 gives write permission to the group, which alone must be enough for a refusal: the
    // socket and the listening process are still our own.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0770);
    const int sharedListener = listenAt(shared / "daemon.sock");
    EXPECT_EQ(checkAt(shared / "daemon.sock").message(),
              "refusing the daemon at " + (shared / "daemon.sock").string() + ": its directory " +
                  shared.string() + " can be written by other users");
    ::close(sharedListener);
    ::close(listener);
}

TEST(AppDaemonPeer, RefusesASocketOrDaemonOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);

    // Our daemon's socket file, handed to another user.
    const fs::path given = dir.path() / "given.sock";
    // Only the file changes owner; the process listening is still this one, so the refusal can
    // come from the file's owner alone.
    const int listener = listenAt(given);
    ASSERT_EQ(::chown(given.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(checkAt(given).message(), "refusing the daemon at " + given.string() +
                                            ": the socket belongs to another user (uid 65534)");
    ::close(listener);

    // A socket in our directory, listened on by a process of another user.
    const fs::path foreign = dir.path() / "foreign.sock";
    // Bound before the fork, while still root, so the socket file belongs to us and only the
    // listening process is foreign.
    const int bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, foreign.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since after giving up root the process could no longer change it.
        // listen comes last because Linux reports to a connecting peer the credentials held when
        // listen was called.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0 ||
            ::listen(bound, 8) != 0) {
            ::_exit(1);
        }
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(bound);
    char x;
    // Blocks until the child has written its byte, which it does after listen, so the check below
    // cannot connect too early.
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    EXPECT_EQ(checkAt(foreign).message(),
              "refusing the daemon at " + foreign.string() + ": it runs as another user (uid 65534)");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(AppClientEndToEnd, GivesUpWithTheRefusalWhenEveryAttemptIsRefused) {
    TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0770);
    // This socket is never replaced, so each attempt of the client meets the same refusal.
    const int listener = listenAt(shared / "daemon.sock");
    // The launched program starts and leaves; the refused socket stays.
    Client client(shared / "daemon.sock", "/bin/true");
    std::optional<Result<Msg>> reply;
    client.core.start();
    // Made while no connection exists, so the request waits, and it must fail with the refusal
    // itself as its reason once the client gives up.
    client.core.request(JSONValue::Object{{"type", "ping"}},
                        [&](Result<Msg> r) { reply = std::move(r); });
    ASSERT_TRUE(client.io.pumpUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(client.core.down());
    EXPECT_EQ(reply->message(), "refusing the daemon at " + (shared / "daemon.sock").string() +
                                    ": its directory " + shared.string() +
                                    " can be written by other users");
    // Otherwise the Client destructor would send SIGKILL to these old pids, which the system may
    // have given to other processes.
    client.io.launched.clear();  // /bin/true is gone already
    ::close(listener);
}

}  // namespace
}  // namespace app::e2e

/*
 * Checks how the daemon's socket and executable are located: a given value wins, otherwise a
 * default is derived.
 */
#include "app/core/daemon_location.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(DaemonLocation, SocketPath) {
    EXPECT_EQ(daemonSocketPath(std::string("/tmp/x.sock"), std::string("/home/u")), "/tmp/x.sock");
    // An empty value still counts as given; only nullopt leads to the path under the home folder.
    EXPECT_EQ(daemonSocketPath(std::string(""), std::string("/home/u")), "");
    EXPECT_EQ(daemonSocketPath(std::string("rel.sock"), std::string("/home/u")), "rel.sock");
    EXPECT_EQ(daemonSocketPath(std::nullopt, std::string("/home/u")),
              "/home/u/Library/Application Support/Orvane/daemon.sock");
}

TEST(DaemonLocation, Executable) {
    // The default sits in the app executable's own folder.
    EXPECT_EQ(daemonExecutable(std::nullopt, "/opt/orvane/bin/Orvane"), "/opt/orvane/bin/orvane-daemon");
    EXPECT_EQ(daemonExecutable(std::string("/x/d"), "/opt/orvane/bin/Orvane"), "/x/d");
}

}  // namespace
}  // namespace app

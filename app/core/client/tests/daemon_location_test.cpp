/*
 * Checks how the paths of the daemon's socket and of its executable are chosen. Both lookups get
 * the environment value, home folder, app path and PATH as arguments, so no test changes the
 * environment; a nullopt stands for an unset variable. The socket cases compare plain strings,
 * while the executable cases run against a temporary folder tree made before each test and removed
 * after it.
 */
#include "app/core/client/daemon_location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(DaemonLocation, SocketPath) {
    EXPECT_EQ(daemonSocketPath(std::string("/tmp/x.sock"), std::string("/home/u")), "/tmp/x.sock");
    // A value that is set is used as it stands, even when empty or relative; only nullopt leads to
    // the path under the home folder.
    EXPECT_EQ(daemonSocketPath(std::string(""), std::string("/home/u")), "");
    EXPECT_EQ(daemonSocketPath(std::string("rel.sock"), std::string("/home/u")), "rel.sock");
    EXPECT_EQ(daemonSocketPath(std::nullopt, std::string("/home/u")),
              "/home/u/Library/Application Support/Orvane/daemon.sock");
}

// Folders with and without a daemon: an app folder, two folders of PATH, and
// files named orvane-daemon that cannot run.
class DaemonExecutable : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "daemon-location-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so `pattern` holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The last entry makes a folder that bears the daemon's name. Folders normally have
        // execute permission too, so that bit alone must not be enough to accept a match.
        for (const char* folder : {"app", "bin1", "bin2", "notexec", "dir/orvane-daemon"})
            fs::create_directories(root / folder);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string daemonIn(const std::string& folder, bool executable = true) {
        const fs::path file = root / folder / "orvane-daemon";
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
        return file.string();
    }
    std::string in(const std::string& folder) { return (root / folder).string(); }
    std::string app() { return (root / "app" / "Orvane").string(); }

    fs::path root;
};

TEST_F(DaemonExecutable, TheEnvironmentWinsThenBesideTheAppThenPath) {
    const std::string inPath = daemonIn("bin2");
    const std::string path = in("bin1") + ":" + in("bin2");
    // Nothing beside the app: the first folder of PATH that has one.
    EXPECT_EQ(daemonExecutable(std::nullopt, app(), path), inPath);
    // /x/d does not exist: a path from the environment is returned without a search or a check.
    EXPECT_EQ(daemonExecutable(std::string("/x/d"), app(), path), "/x/d");
    const std::string beside = daemonIn("app");
    EXPECT_EQ(daemonExecutable(std::nullopt, app(), path), beside);
    EXPECT_EQ(daemonExecutable(std::string("/x/d"), app(), path), "/x/d");
}

TEST_F(DaemonExecutable, WhatCannotRunIsPassedOver) {
    daemonIn("notexec", false);
    const std::string usable = daemonIn("bin2");
    const std::string path = in("notexec") + ":" + in("dir") + ":" + in("bin2");
    EXPECT_EQ(daemonExecutable(std::nullopt, app(), path), usable);
}

TEST_F(DaemonExecutable, NoneFoundNamesThePlaceBesideTheApp) {
    const std::string beside = in("app") + "/orvane-daemon";
    EXPECT_EQ(daemonExecutable(std::nullopt, app(), std::nullopt), beside);
    EXPECT_EQ(daemonExecutable(std::nullopt, app(), in("bin1") + "::" + in("bin2")), beside);
    EXPECT_EQ(daemonExecutable(std::nullopt, "/opt/orvane/bin/Orvane", std::string("")),
              "/opt/orvane/bin/orvane-daemon");
}

TEST_F(DaemonExecutable, RelativeFoldersOfPathAreNotSearched) {
    daemonIn("bin1");
    // The current folder belongs to the whole process, so it is put back before the check below
    // and before TearDown removes `root`.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    // "bin1" and the empty entry (the current folder) both hold a daemon
    // from here; neither is taken.
    fs::copy_file(root / "bin1" / "orvane-daemon", root / "orvane-daemon");
    const std::string found = daemonExecutable(std::nullopt, app(), std::string("bin1::."));
    fs::current_path(before);
    EXPECT_EQ(found, in("app") + "/orvane-daemon");
}

}  // namespace
}  // namespace app

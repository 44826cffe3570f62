// The command-line tool's link in ~/.local/bin: when it is due, what it may
// replace, and the launch offer's memory of "Not Now".
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/core/cli_installer.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using config_test::TempFolder;

// A fresh home folder for one case: an executable tool in it, and the path where its link belongs.
// Nothing exists at `link` until a test puts something there.
struct Tree {
    TempFolder home;
    fs::path tool;
    fs::path link;
    Tree() {
        tool = home.write("Apps/Orvane/orvane", "#!/bin/sh\n");
        fs::permissions(tool, fs::perms::owner_all);
        link = home.path() / ".local/bin/orvane";
    }
    // The folder comes first, since a link cannot be made in a missing one. The destination is
    // stored as given, so it may be relative or point at nothing.
    void linkTo(const fs::path& destination) const {
        fs::create_directories(link.parent_path());
        fs::create_symlink(destination, link);
    }
};

TEST(CLIInstaller, LinkDestinationsAreReadAgainstTheLinkFolderWithoutFollowingLinks) {
    EXPECT_EQ(
        CLIInstaller::standardizedSymlinkDestination("/opt/x/../orvane", "/h/.local/bin/orvane"),
        "/opt/orvane");
    // The two ".." steps climb from /h/.local/bin to /h, and the "." drops out. The file name of
    // the link itself plays no part.
    EXPECT_EQ(
        CLIInstaller::standardizedSymlinkDestination("../../Apps/./orvane", "/h/.local/bin/orvane"),
        "/h/Apps/orvane");
    EXPECT_EQ(CLIInstaller::installPath("/home/o'brien"), "/home/o'brien/.local/bin/orvane");
}

// Each block builds its own Tree, so a link made in one case cannot affect the next.
TEST(CLIInstaller, NeedsInstallOnlyWhenNothingOrAnotherLinkIsThere) {
    {
        Tree t;
        EXPECT_TRUE(CLIInstaller::needsInstall(t.tool, t.link));  // nothing there
        // The relative path is worked out before linkTo makes the link's folder; fs::relative
        // accepts path parts that do not exist yet.
        t.linkTo(fs::relative(t.tool, t.link.parent_path()));
        EXPECT_FALSE(CLIInstaller::needsInstall(t.tool, t.link));  // relative link to the tool
    }
    {
        Tree t;
        t.linkTo(t.home.path() / "Other.app/orvane");  // dangling: counts as nothing
        EXPECT_TRUE(CLIInstaller::needsInstall(t.tool, t.link));
    }
    {
        Tree t;
        const fs::path other = t.home.write("Old/orvane", "#!/bin/sh\n");
        t.linkTo(other);  // a copy elsewhere
        EXPECT_TRUE(CLIInstaller::needsInstall(t.tool, t.link));
        EXPECT_TRUE(CLIInstaller::canReplace(t.link));
        ASSERT_TRUE(CLIInstaller::installWithoutPrivileges(t.tool, t.link).ok());
        // read_symlink gives the link's stored text, so this checks that the link names the tool's
        // full path itself, not merely that it leads there.
        EXPECT_EQ(fs::read_symlink(t.link), t.tool);
        EXPECT_FALSE(CLIInstaller::needsInstall(t.tool, t.link));
        EXPECT_TRUE(fs::exists(other));  // the link went, not what it pointed at
    }
    {
        Tree t;
        // The link path is still empty here, as in the first case, so the missing execute
        // permission alone turns the answer to false.
        fs::permissions(t.tool, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(
            CLIInstaller::needsInstall(t.tool, t.link));  // not executable: nothing to offer
    }
}

// Tries a regular file and then a folder at the link's path. Both must be left alone by
// needsInstall or canReplace and by the install, which has to fail rather than overwrite.
TEST(CLIInstaller, NeverReplacesAFileOrFolderOfThePersonsOwn) {
    Tree t;
    t.home.write(".local/bin/orvane", "my own script\n");
    EXPECT_FALSE(CLIInstaller::needsInstall(t.tool, t.link));
    EXPECT_FALSE(CLIInstaller::canReplace(t.link));
    const Result<void> refused = CLIInstaller::installWithoutPrivileges(t.tool, t.link);
    EXPECT_FALSE(refused.ok());
    // is_symlink looks at the path itself, so this shows the script was not swapped for a link.
    EXPECT_FALSE(fs::is_symlink(t.link));
    fs::remove(t.link);
    // create_directory makes one level only, which is enough because writing the script already
    // made .local/bin.
    fs::create_directory(t.link);
    EXPECT_FALSE(CLIInstaller::canReplace(t.link));
    EXPECT_FALSE(CLIInstaller::installWithoutPrivileges(t.tool, t.link).ok());
    EXPECT_TRUE(fs::is_directory(t.link));
}

TEST(CLIInstaller, InstallMakesTheFolderAndAPathWithAQuoteStaysOnePath) {
    TempFolder home;
    const fs::path tool = home.write("O'Brien/Orvane/orvane", "#!/bin/sh\n");
    fs::permissions(tool, fs::perms::owner_all);
    // "new home" does not exist yet, so the install has to create it along with .local/bin. The
    // space and the quote must both come through as plain characters.
    const std::string link = CLIInstaller::installPath(home.path() / "new home");
    ASSERT_TRUE(CLIInstaller::installWithoutPrivileges(tool, link).ok());
    EXPECT_EQ(fs::read_symlink(link), tool);
    EXPECT_FALSE(CLIInstaller::needsInstall(tool, link));
}

TEST(CLIInstaller, TheLaunchOfferStaysAwayAfterNotNowUntilTheVersionChanges) {
    Tree t;
    MemoryUserDefaults defaults;
    EXPECT_EQ(CLIInstaller::offerDue(defaults, std::nullopt, t.link), false);  // no tool ships
    // The expected value is offersInstall(), not true, so the test holds whichever answer that
    // gives. No declined version is stored yet.
    EXPECT_EQ(CLIInstaller::offerDue(defaults, t.tool.string(), t.link),
              CLIInstaller::offersInstall());
    defaults.setString(CLIInstaller::kDeclinedVersionKey, CLIInstaller::appVersion());
    EXPECT_FALSE(CLIInstaller::offerDue(defaults, t.tool.string(), t.link));
    // A declined version that differs from the running one no longer holds the offer back.
    defaults.setString(CLIInstaller::kDeclinedVersionKey, "0.0.0-older");
    EXPECT_EQ(CLIInstaller::offerDue(defaults, t.tool.string(), t.link),
              CLIInstaller::offersInstall());
    // The stored version is still the old one, so the link alone now makes the offer not due.
    t.linkTo(t.tool);
    EXPECT_FALSE(CLIInstaller::offerDue(defaults, t.tool.string(), t.link));
}

}  // namespace
}  // namespace app

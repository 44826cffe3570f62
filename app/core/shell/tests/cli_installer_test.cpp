// The command-line tool's link in ~/.local/bin: when it is due, what it may
// replace, and the launch offer's memory of "Not Now".
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/core/shell/cli_installer.h"
#include "app/core/shell/orvane_resources.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using config_test::TempFolder;

// A temporary home with an executable tool in it. The install path is only worked out here;
// nothing stands there until a test writes a file or calls linkTo.
struct Tree {
    TempFolder home;
    fs::path tool;
    fs::path link;
    Tree() {
        tool = home.write("Apps/Orvane/orvane", "#!/bin/sh\n");
        // The execute permission matters: needsInstall turns down a tool without it, as a later
        // test checks.
        fs::permissions(tool, fs::perms::owner_all);
        link = home.path() / ".local/bin/orvane";
    }
    // The destination is stored as given, so a relative one is read from .local/bin and a missing
    // one is allowed. Creating the link throws if something already has its name.
    void linkTo(const fs::path& destination) const {
        fs::create_directories(link.parent_path());
        fs::create_symlink(destination, link);
    }
};

// These paths need not exist, since only their text is worked on. From /h/.local/bin,
// "../../Apps/./orvane" climbs two folders to /h and ends at /h/Apps/orvane.
TEST(CLIInstaller, LinkDestinationsAreReadAgainstTheLinkFolderWithoutFollowingLinks) {
    EXPECT_EQ(
        CLIInstaller::standardizedSymlinkDestination("/opt/x/../orvane", "/h/.local/bin/orvane"),
        "/opt/orvane");
    EXPECT_EQ(
        CLIInstaller::standardizedSymlinkDestination("../../Apps/./orvane", "/h/.local/bin/orvane"),
        "/h/Apps/orvane");
    EXPECT_EQ(CLIInstaller::installPath("/home/o'brien"), "/home/o'brien/.local/bin/orvane");
}

TEST(CLIInstaller, NeedsInstallOnlyWhenNothingOrAnotherLinkIsThere) {
    {
        Tree t;
        EXPECT_TRUE(CLIInstaller::needsInstall(t.tool, t.link));  // nothing there
        // This gives ../../Apps/Orvane/orvane, so a link must be judged by where it leads and not
        // by its text. The path is computed before linkTo creates the folder.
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
        // Replacing is allowed because a link stands there, even one to another existing program.
        EXPECT_TRUE(CLIInstaller::canReplace(t.link));
        ASSERT_TRUE(CLIInstaller::installWithoutPrivileges(t.tool, t.link).ok());
        EXPECT_EQ(fs::read_symlink(t.link), t.tool);
        EXPECT_FALSE(CLIInstaller::needsInstall(t.tool, t.link));
        EXPECT_TRUE(fs::exists(other));  // the link went, not what it pointed at
    }
    {
        Tree t;
        fs::permissions(t.tool, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(
            CLIInstaller::needsInstall(t.tool, t.link));  // not executable: nothing to offer
    }
}

// Covers a regular file first and then a folder. The install call itself has to refuse both, so
// the protection does not depend on the caller having asked canReplace.
TEST(CLIInstaller, NeverReplacesAFileOrFolderOfThePersonsOwn) {
    Tree t;
    t.home.write(".local/bin/orvane", "my own script\n");
    EXPECT_FALSE(CLIInstaller::needsInstall(t.tool, t.link));
    EXPECT_FALSE(CLIInstaller::canReplace(t.link));
    const Result<void> refused = CLIInstaller::installWithoutPrivileges(t.tool, t.link);
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(fs::is_symlink(t.link));
    // The file must go before a folder can take the same name.
    fs::remove(t.link);
    fs::create_directory(t.link);
    EXPECT_FALSE(CLIInstaller::canReplace(t.link));
    EXPECT_FALSE(CLIInstaller::installWithoutPrivileges(t.tool, t.link).ok());
    EXPECT_TRUE(fs::is_directory(t.link));
}

TEST(CLIInstaller, InstallMakesTheFolderAndAPathWithAQuoteStaysOnePath) {
    TempFolder home;
    const fs::path tool = home.write("O'Brien/Orvane/orvane", "#!/bin/sh\n");
    fs::permissions(tool, fs::perms::owner_all);
    // The home folder named here does not exist and has a space in its name, so the install has to
    // create it together with .local/bin.
    const std::string link = CLIInstaller::installPath(home.path() / "new home");
    ASSERT_TRUE(CLIInstaller::installWithoutPrivileges(tool, link).ok());
    EXPECT_EQ(fs::read_symlink(link), tool);
    EXPECT_FALSE(CLIInstaller::needsInstall(tool, link));
}

// The app installed into ~/.local/bin searches its own folder first, where
// the link an earlier install made stands: that link, or any file at the
// install path, is never the shipped tool, and the search goes on past it.
TEST(CLIInstaller, NeitherALinkNorTheInstallPathIsTheBundledTool) {
    using State = CLIInstaller::State;
    // The set-up is a function because its paths depend on the temporary folder, which exists only
    // once the case's own tree is made.
    struct Case {
        const char* name;
        // Sets up the tree; gives the places searched, in order.
        std::function<std::vector<fs::path>(const Tree&)> arrange;
        // The tool found, relative to the home folder; empty: none.
        std::string found;
        // What the settings page then shows for the install path.
        State state;
    };
    const Case cases[] = {
        {"the install path holds a link to the bundle, searched first",
         [](const Tree& t) {
             // The link leads to the right tool and is still passed over, so the answer comes from
             // the second place. The state is installed because the link points at that tool.
             t.linkTo(t.tool);
             return std::vector<fs::path>{t.link, t.tool};
         },
         "Apps/Orvane/orvane", State::installed},
        {"the install path holds a link elsewhere and nothing else ships",
         [](const Tree& t) {
             // The second place is never created, so nothing is found. A link to some other
             // program counts as notInstalled, not as otherFile, which is kept for real files.
             t.linkTo(t.home.write("build/orvane", "#!/bin/sh\n"));
             return std::vector<fs::path>{t.link, t.home.path() / ".local/share/orvane/orvane"};
         },
         "", State::notInstalled},
        {"a link in another resource folder",
         [](const Tree& t) {
             // The install path stays empty here. The first place is skipped for being a link,
             // although it leads to the real tool.
             fs::create_directories(t.home.path() / "res");
             fs::create_symlink(t.tool, t.home.path() / "res/orvane");
             return std::vector<fs::path>{t.home.path() / "res/orvane", t.tool};
         },
         "Apps/Orvane/orvane", State::notInstalled},
        {"the install path found as the bundled tool (a copy installed there)",
         [](const Tree& t) {
             // This is a real file, so it is its location that rules it out as the bundled tool.
             t.home.write(".local/bin/orvane", "#!/bin/sh\n");
             return std::vector<fs::path>{t.link, t.tool};
         },
         "Apps/Orvane/orvane", State::otherFile},
        {"the install path reached through a linked folder",
         [](const Tree& t) {
             t.home.write(".local/bin/orvane", "#!/bin/sh\n");
             // Here bin/orvane is not a link itself and its text differs from the install path.
             // Only resolving the folder shows that both are the same file.
             fs::create_directory_symlink(t.link.parent_path(), t.home.path() / "bin");
             return std::vector<fs::path>{t.home.path() / "bin/orvane"};
         },
         "", State::otherFile},
        {"another file at the install path, the tool elsewhere",
         [](const Tree& t) {
             // The install path is not among the places searched, so the tool is found while the
             // state still reports the file in the way.
             t.home.write(".local/bin/orvane", "my own script\n");
             return std::vector<fs::path>{t.tool};
         },
         "Apps/Orvane/orvane", State::otherFile},
        {"nothing at the install path",
         [](const Tree& t) { return std::vector<fs::path>{t.home.path() / "none/orvane", t.tool}; },
         "Apps/Orvane/orvane", State::notInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const std::vector<fs::path> places = c.arrange(t);
        const std::optional<std::string> found = CLIInstaller::bundledTool(places, t.link);
        // An empty expectation is handled apart, because joining it to the home folder would give
        // a path and not "none".
        EXPECT_EQ(found.value_or(""), c.found.empty() ? "" : (t.home.path() / c.found).string());
        // The state is asked for the tree's own tool, not for the one found, so it can be checked
        // in the cases that find nothing.
        EXPECT_EQ(CLIInstaller::state(t.tool, t.link), c.state);
        // Whatever was found, installing it never makes a link to itself.
        if (found && CLIInstaller::needsInstall(*found, t.link)) {
            ASSERT_TRUE(CLIInstaller::installWithoutPrivileges(*found, t.link).ok());
            EXPECT_EQ(fs::read_symlink(t.link), *found);
        }
        std::error_code ec;
        // The existence check follows links, so it is false for a link to itself or to a missing
        // file. The error code keeps a loop from throwing.
        EXPECT_TRUE(!fs::is_symlink(t.link) || fs::exists(t.link, ec)) << "a dangling or looping link";
    }
}

// The same through the real search: the app's resource folder is the
// install folder, holding only the earlier install's link.
TEST(CLIInstaller, TheAppInTheInstallFolderNeverOffersItsOwnLink) {
    Tree t;
    t.linkTo(t.home.write("build/orvane", "#!/bin/sh\n"));
    // The linked program is made executable so that a missing permission cannot be the reason it
    // is passed over.
    fs::permissions(t.home.path() / "build/orvane", fs::perms::owner_all);
    const char* old = std::getenv(OrvaneResources::kEnvironment);
    // The text is copied because setenv may invalidate the pointer from getenv. The pointer is
    // later only tested for null, which tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv(OrvaneResources::kEnvironment, t.link.parent_path().c_str(), 1);
    // Both look-ups have to run while the variable is set; their results are judged after it is
    // restored.
    const std::optional<std::string> found = CLIInstaller::bundledCLIPath(t.link);
    // A plain resource look-up finds the link: it used to be taken as the tool.
    const std::optional<fs::path> resource = OrvaneResources::url("orvane");
    if (old)
        ::setenv(OrvaneResources::kEnvironment, saved.c_str(), 1);
    else
        ::unsetenv(OrvaneResources::kEnvironment);
    EXPECT_EQ(resource, std::optional<fs::path>(t.link));
    // The search may find nothing or a tool in another root, depending on where the test binary
    // runs, so only the link itself is ruled out.
    EXPECT_NE(found, std::optional<std::string>(t.link.string()));
}

TEST(CLIInstaller, RefusesToLinkTheInstallPathToItselfOrToALink) {
    Tree t;
    t.linkTo(t.tool);
    // Carrying this out would replace a working link with one that points at itself.
    const Result<void> self = CLIInstaller::installWithoutPrivileges(t.link, t.link);
    ASSERT_FALSE(self.ok());
    EXPECT_EQ(self.message(), "Will not link " + t.link.string() + " to itself");
    EXPECT_EQ(fs::read_symlink(t.link), t.tool);  // left as it was
    // The alias leads to the real tool, yet a link to a link is refused, and the existing link
    // must survive this refusal too.
    fs::create_symlink(t.tool, t.home.path() / "alias");
    const Result<void> viaLink = CLIInstaller::installWithoutPrivileges(t.home.path() / "alias", t.link);
    ASSERT_FALSE(viaLink.ok());
    EXPECT_EQ(viaLink.message(), "Will not link " + t.link.string() + " to " +
                                     (t.home.path() / "alias").string() + ", which is a link itself");
    EXPECT_EQ(fs::read_symlink(t.link), t.tool);
}

TEST(CLIInstaller, TheLaunchOfferStaysAwayAfterNotNowUntilTheVersionChanges) {
    Tree t;
    MemoryUserDefaults defaults;
    EXPECT_EQ(CLIInstaller::offerDue(defaults, std::nullopt, t.link), false);  // no tool ships
    // The expected value is offersInstall() itself, so the test holds whether or not offers are
    // made at all.
    EXPECT_EQ(CLIInstaller::offerDue(defaults, t.tool.string(), t.link),
              CLIInstaller::offersInstall());
    defaults.setString(CLIInstaller::kDeclinedVersionKey, CLIInstaller::appVersion());
    EXPECT_FALSE(CLIInstaller::offerDue(defaults, t.tool.string(), t.link));
    // Only a refusal stored for the current version counts, so a different stored version makes
    // the offer due again.
    defaults.setString(CLIInstaller::kDeclinedVersionKey, "0.0.0-older");
    EXPECT_EQ(CLIInstaller::offerDue(defaults, t.tool.string(), t.link),
              CLIInstaller::offersInstall());
    // The stored version still differs here, so it is the finished link that ends the offer.
    t.linkTo(t.tool);
    EXPECT_FALSE(CLIInstaller::offerDue(defaults, t.tool.string(), t.link));
}

}  // namespace
}  // namespace app

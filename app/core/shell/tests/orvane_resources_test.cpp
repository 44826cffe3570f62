// Finding the app's resources in the places an installation may put them.
#include <gtest/gtest.h>

#include "app/core/shell/orvane_resources.h"
#include "app/core/tests/config_files.h"

namespace app {
namespace {

using config_test::TempFolder;

// Files pile up from step to step and none is removed, so each new one must either have a new name
// or stand earlier in the search than those already there. The order of the writes is part of the
// test.
TEST(OrvaneResources, EveryPlaceInOrder) {
    TempFolder a, b;
    const std::vector<std::filesystem::path> roots{a.path(), b.path()};
    EXPECT_EQ(OrvaneResources::find(roots, "themes", std::nullopt, std::nullopt), std::nullopt);

    b.write("Orvane_Orvane.bundle/themes/Alpha", "");
    // The match is a folder: find asks only whether something exists, not what kind it is.
    EXPECT_EQ(OrvaneResources::find(roots, "themes", std::nullopt, std::nullopt), b.path() / "Orvane_Orvane.bundle/themes");
    b.write("Resources/Symbols.ttf", "");
    EXPECT_EQ(OrvaneResources::find(roots, "Symbols", "ttf", std::nullopt), b.path() / "Resources/Symbols.ttf");
    a.write("Orvane_Orvane.resources/brands/x.png", "");
    EXPECT_EQ(OrvaneResources::find(roots, "x", "png", "brands"), a.path() / "Orvane_Orvane.resources/brands/x.png");
    // A root itself comes before every package.
    b.write("themes/Beta", "");
    // The package's themes folder is still there, so this shows the root winning over it.
    EXPECT_EQ(OrvaneResources::find(roots, "themes", std::nullopt, std::nullopt), b.path() / "themes");
    a.write("Resources/Orvane_Orvane.bundle/Resources/themes/Gamma", "");
    // Only the first folder is passed, because the themes folder just written directly in the
    // second would otherwise win.
    EXPECT_EQ(OrvaneResources::find({a.path()}, "themes", std::nullopt, std::nullopt),
              a.path() / "Resources/Orvane_Orvane.bundle/Resources/themes");
    // Nothing outside the resource folders.
    a.write("secret", "");
    // The ".." part leaves the candidate list empty, so the disk is not asked.
    EXPECT_EQ(OrvaneResources::find({a.path() / "themes"}, "../secret", std::nullopt, std::nullopt), std::nullopt);
}

TEST(OrvaneResources, RootsComeFromTheEnvironmentTheExecutableAndThePrefixNeverTheCurrentFolder) {
    TempFolder named, elsewhere;
    ::setenv(OrvaneResources::kEnvironment, named.path().c_str(), 1);
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the checks, one of
    // which can end the test early.
    std::filesystem::current_path(elsewhere.path());
    const auto roots = OrvaneResources::roots();
    std::filesystem::current_path(before);
    // The named folder, the executable's folder and the share folder beside it make three; the
    // install prefix may repeat the last and be dropped.
    ASSERT_GE(roots.size(), 3u);
    EXPECT_EQ(roots.front(), named.path());
    EXPECT_EQ(roots[1], std::filesystem::read_symlink("/proc/self/exe").parent_path());
    for (const auto& root : roots) {
        EXPECT_TRUE(root.is_absolute()) << root;
        EXPECT_NE(root, elsewhere.path());
    }
    ::setenv(OrvaneResources::kEnvironment, "relative", 1);
    // A relative value is skipped, not resolved against the current folder.
    EXPECT_NE(OrvaneResources::roots().front(), std::filesystem::path("relative"));
    ::unsetenv(OrvaneResources::kEnvironment);
}

}  // namespace
}  // namespace app

// A save into a folder that cannot be written changes neither the file nor
// the list. As root permissions do not stop a write, so the folder is made
// read-only by a read-only bind mount in this test's own mount namespace.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "daemon/remote/hosts.h"
#include "daemon/tests/network/test_namespace.h"
#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;

TEST(HostsReadOnlyFolder, SaveChangesNeitherFileNorList) {
    network_test::expect_own_namespaces();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path folder = "/opt/hosts-readonly";
    const fs::path file = folder / "hosts.json";
    fs::create_directories(folder);
    auto registry = hosts::HostRegistry::load_at(file);
    const events::RemoteHost first{"a", "A", "a.example", std::nullopt, 22};
    ASSERT_TRUE(registry.add(first).ok());
    const auto before = posix::read_file(file);

    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    const events::RemoteHost second{"b", "B", "b.example", "me", 2200};
    EXPECT_EQ(registry.add(second).message(), "Read-only file system (os error 30)");
    EXPECT_EQ(registry.remove("a").message(), "Read-only file system (os error 30)");
    EXPECT_EQ(registry.hosts(), std::vector<events::RemoteHost>{first});
    EXPECT_EQ(posix::read_file(file), before);
    EXPECT_FALSE(fs::exists(folder / "hosts.json.tmp"));
    ::umount2(folder.c_str(), MNT_DETACH);
    fs::remove_all(folder);
}

}  // namespace

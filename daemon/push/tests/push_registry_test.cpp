/*
 * Runs the registry against real files in a temporary home. Registrations are played as sequences
 * of steps, and the list in memory is compared with the file and with a fresh load of it. Further
 * tests check file and folder modes, unusable files, failed writes and the choice of the default
 * path. The tests change the umask, HOME and the working directory, which belong to the whole
 * process, so each is put back and the tests must not run at the same time in one process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "daemon/push/push.h"
#include "support/json/json.h"

namespace push {
namespace {

namespace fs = std::filesystem;

// T1 has the shortest accepted length, 32.
const std::string T1 = std::string(32, 'a');
const std::string T2 = std::string(64, 'B');
// Also 32 characters, using every hex digit in both cases.
const std::string T3 = "0123456789abcdefABCDEF0123456789";

// A missing file reads as an empty string, which still differs from the "[]" of an empty list.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so an
// unexpected special bit fails the comparison too.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// On bad test input the failure is recorded and a default value returned, so that value() is not
// called on an error.
json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : json::Value();
}

// A private home for each test, so nothing touches the real one.
class PushRegistry : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/push-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        file_ = home_ / "Library/Application Support/Orvane/push-devices.json";
        // A fixed umask makes the expected modes independent of the environment. With 022, a file
        // created with 0666 would show up as 0644, so the 0600 checks can tell the difference.
        old_umask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(old_umask_);
        // The overload with an error code does not throw on file system errors, so a failed
        // cleanup does not fail the test.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path home_;
    fs::path file_;
    mode_t old_umask_ = 0;
};

TEST_F(PushRegistry, Registrations) {
    struct Step {
        std::string device;
        std::string error;  // empty: succeeds
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<Device> expected;
    };
    // Lengths 31 and 201 lie just outside the accepted range, and 200 is its upper end.
    const std::string t31(31, 'a'), t200(200, 'f'), t201(201, 'f');
    // The right length, 32, but the last character is not a hex digit, so only the character check
    // can refuse it.
    const std::string tg = std::string(31, 'a') + "g";
    // Expected lists are in registration order. In the same-name case, P with T1, X with T3 and
    // then P with T2 leave T3 followed by T2: the last step drops T1 and appends. In the update
    // case the second step gives only an empty activity_token, so name, sandbox and start_token
    // stay and that one token goes.
    const std::vector<Case> cases = {
        {"defaults", {{R"({"token":")" + T1 + R"(","extra":[1]})", ""}}, {{T1, false, "", {}, {}}}},
        {"every field",
         {{R"({"token":")" + T1 + R"(","sandbox":true,"name":"P","start_token":")" + T2 +
               R"(","activity_token":")" + T3 + R"("})",
           ""}},
         {{T1, true, "P", T2, T3}}},
        {"token lengths",
         {{R"({"token":")" + t31 + R"("})", "invalid push token"},
          {R"({"token":")" + tg + R"("})", "invalid push token"},
          {R"({"token":")" + t201 + R"("})", "invalid push token"},
          {R"({"token":""})", "invalid push token"},
          {R"({"token":")" + t200 + R"("})", ""}},
         {{t200, false, "", {}, {}}}},
        {"optional tokens",
         {{R"({"token":")" + T1 + R"(","start_token":""})", "invalid push token"},
          {R"({"token":")" + T1 + R"(","start_token":")" + t31 + R"("})", "invalid push token"},
          {R"({"token":")" + T1 + R"(","activity_token":"xyz"})", "invalid push token"},
          {R"({"token":")" + T1 + R"(","start_token":null,"activity_token":""})", ""}},
         {{T1, false, "", {}, {}}}},
        {"not an object",
         {{R"("abc")", "invalid push device"},
          {R"([")" + T1 + R"("])", "invalid push device"},
          {"7", "invalid push device"},
          {"null", "invalid push device"}},
         {}},
        {"reader errors",
         {{R"({"name":"P"})", "missing field `token`"},
          {R"({"token":5})", "invalid type: integer `5`, expected a string"},
          {R"({"token":")" + T1 + R"(","sandbox":"yes"})",
           "invalid type: string \"yes\", expected a boolean"}},
         {}},
        {"update keeps what is not given",
         {{R"({"token":")" + T1 + R"(","name":"P","sandbox":true,"activity_token":")" + T2 +
               R"(","start_token":")" + T3 + R"("})",
           ""},
          {R"({"token":")" + T1 + R"(","activity_token":""})", ""}},
         {{T1, true, "P", T3, {}}}},
        {"null clears a stored token",
         {{R"({"token":")" + T1 + R"(","start_token":")" + T3 + R"("})", ""},
          {R"({"token":")" + T1 + R"(","start_token":null,"name":"Q"})", ""}},
         {{T1, false, "Q", {}, {}}}},
        {"the same name with a new token replaces the phone",
         {{R"({"token":")" + T1 + R"(","name":"P"})", ""},
          {R"({"token":")" + T3 + R"(","name":"X"})", ""},
          {R"({"token":")" + T2 + R"(","name":"P"})", ""}},
         {{T3, false, "X", {}, {}}, {T2, false, "P", {}, {}}}},
        {"empty names never match",
         {{R"({"token":")" + T1 + R"("})", ""}, {R"({"token":")" + T2 + R"("})", ""}},
         {{T1, false, "", {}, {}}, {T2, false, "", {}, {}}}},
        {"a registration moves to the end",
         {{R"({"token":")" + T1 + R"("})", ""},
          {R"({"token":")" + T2 + R"("})", ""},
          {R"({"token":")" + T1 + R"(","sandbox":true})", ""}},
         {{T2, false, "", {}, {}}, {T1, true, "", {}, {}}}},
        {"tokens compare exactly",
         {{R"({"token":")" + std::string(32, 'a') + R"("})", ""},
          {R"({"token":")" + std::string(32, 'A') + R"(","name":"U"})", ""}},
         {{std::string(32, 'a'), false, "", {}, {}}, {std::string(32, 'A'), false, "U", {}, {}}}},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Each case has to start without a file, or it would load the devices of the case before
        // it.
        fs::remove_all(home_ / "Library", ignored);
        Devices registry = Devices::load(file_);
        for (const Step& step : c.steps) {
            // A copy is needed: devices() returns a reference to the registry's own list, which
            // would be compared with itself after the step.
            const auto before = registry.devices();
            const auto result = registry.register_device(parsed(step.device));
            // A successful result has an empty message, so one comparison covers both outcomes.
            EXPECT_EQ(result.message(), step.error) << c.name << ": " << step.device;
            if (!result.ok()) {
                EXPECT_EQ(registry.devices(), before) << c.name;
            }
        }
        EXPECT_EQ(registry.devices(), c.expected) << c.name;
        // What is in memory is what is in the file.
        if (fs::exists(file_)) {
            // Cases whose steps are all refused never write a file, hence the check for its
            // existence.
            EXPECT_EQ(read_file(file_), write_devices(c.expected)) << c.name;
            EXPECT_EQ(Devices::load(file_).devices(), c.expected) << c.name;
        }
    }
}

TEST_F(PushRegistry, FileIsPrivateAndReplacedWhole) {
    Devices registry = Devices::load(file_);
    EXPECT_TRUE(registry.devices().empty());
    ASSERT_TRUE(registry.register_device(parsed(R"({"token":")" + T1 + R"("})")).ok());

    EXPECT_EQ(mode_of(file_), 0600u);
    for (const fs::path& folder : {home_ / "Library", home_ / "Library/Application Support",
                                   home_ / "Library/Application Support/Orvane"}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    // The temporary file has been renamed into place, so nothing is left under its name.
    EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
    EXPECT_EQ(read_file(file_), write_devices({{T1, false, "", {}, {}}}));

    // A stale temporary file of any mode is replaced, and the result is private.
    write_file(file_.string() + ".tmp", "junk");
    ::chmod((file_.string() + ".tmp").c_str(), 0644);
    // Removing an unknown token changes no device but still rewrites the file, which is all that
    // is needed here to meet the stale temporary file.
    ASSERT_TRUE(registry.unregister("not registered").ok());
    EXPECT_EQ(mode_of(file_), 0600u);
    EXPECT_EQ(read_file(file_), write_devices({{T1, false, "", {}, {}}}));

    ASSERT_TRUE(registry.unregister(T1).ok());
    EXPECT_TRUE(registry.devices().empty());
    EXPECT_EQ(read_file(file_), "[]");
}

TEST_F(PushRegistry, UnreadableFilesStartEmpty) {
    fs::create_directories(file_.parent_path());
    // In turn: an object instead of a list, text cut short, a device without its token, and an
    // empty file.
    for (const std::string& text : {std::string(R"({"token":"x"})"), std::string("[{"),
                                    std::string("[{\"name\":\"no token\"}]"), std::string()}) {
        write_file(file_, text);
        Devices registry = Devices::load(file_);
        EXPECT_TRUE(registry.devices().empty()) << text;
    }
    // Stored devices are taken as they are; token rules are for registration.
    write_file(file_, R"([{"token":"short","name":"old"}])");
    Devices registry = Devices::load(file_);
    EXPECT_EQ(registry.devices(), (std::vector<Device>{{"short", false, "old", {}, {}}}));
    // The new token takes over the name "old", so the entry with the short token is dropped
    // although it would never pass registration itself.
    ASSERT_TRUE(registry.register_device(parsed(R"({"token":")" + T1 + R"(","name":"old"})")).ok());
    EXPECT_EQ(read_file(file_), write_devices({{T1, false, "old", {}, {}}}));
}

TEST_F(PushRegistry, FailedSaveChangesNothing) {
    Devices registry = Devices::load(file_);
    ASSERT_TRUE(registry.register_device(parsed(R"({"token":")" + T1 + R"("})")).ok());
    const std::string before = read_file(file_);

    // The file's place is taken by a folder: the rename fails.
    fs::remove(file_);
    // A folder at the target lets the temporary file be written and fails only at the last step,
    // after the new list has been built.
    fs::create_directory(file_);
    auto result = registry.register_device(parsed(R"({"token":")" + T2 + R"("})"));
    EXPECT_EQ(result.message(), "Is a directory (os error 21)");
    // T2 must not appear: the list in memory is replaced only after the file has been written.
    EXPECT_EQ(registry.devices(), (std::vector<Device>{{T1, false, "", {}, {}}}));
    result = registry.unregister(T1);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(registry.devices().size(), 1u);

    // A file where a folder should be.
    Devices blocked = Devices::load(home_ / "plain/Orvane/push-devices.json");
    write_file(home_ / "plain", "not a folder");
    result = blocked.register_device(parsed(R"({"token":")" + T1 + R"("})"));
    EXPECT_EQ(result.message(), "Not a directory (os error 20)");
    EXPECT_TRUE(blocked.devices().empty());
    // save goes through the same write as a registration and reports the same failure, even with
    // no devices to store.
    EXPECT_EQ(blocked.save().message(), "Not a directory (os error 20)");
}

TEST_F(PushRegistry, DefaultPathFollowsHome) {
    const char* saved = std::getenv("HOME");
    // The text is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv.
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;

    ::setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(Devices::default_path(), file_);
    EXPECT_EQ(Devices::load().path(), file_);
    ::setenv("HOME", "", 1);
    // An empty HOME is treated like an unset one; joining it would otherwise be the only
    // difference between the two cases.
    EXPECT_EQ(Devices::default_path(),
              fs::path("Library/Application Support/Orvane/push-devices.json"));
    ::unsetenv("HOME");
    EXPECT_EQ(Devices::default_path(),
              fs::path("Library/Application Support/Orvane/push-devices.json"));

    // Without a home the folders are made under the working directory.
    const fs::path cwd = fs::current_path();
    // With home_ as working directory, the relative default path leads to the same place as file_,
    // so the absolute path can be used for checking below.
    fs::current_path(home_);
    Devices registry = Devices::load();
    EXPECT_TRUE(registry.devices().empty());
    const auto result = registry.register_device(parsed(R"({"token":")" + T1 + R"("})"));
    // Restored before the checks, so that TearDown does not remove the folder the process is
    // working in.
    fs::current_path(cwd);
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(mode_of(file_), 0600u);

    // When HOME was not set at the start, the unsetenv above has already restored that state.
    if (old) {
        ::setenv("HOME", old->c_str(), 1);
    }
}

}  // namespace
}  // namespace push

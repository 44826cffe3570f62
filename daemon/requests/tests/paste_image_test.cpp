/*
 * Checks that pasting base64 image data writes the decoded bytes to a new file and answers with
 * its path. Each test points TMPDIR at its own empty folder, so both the place of a file and the
 * absence of stray files can be checked. One test walks a table of good inputs; the other sends
 * bad data and names an unusable folder, and expects error replies only.
 */
#include "daemon/requests/paste_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/json/writer.h"
#include "support/posix/files.h"

namespace {

namespace fs = std::filesystem;

class PasteImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-paste-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        // An unset TMPDIR was saved as an empty string, so it is unset again here and not set to
        // empty.
        if (saved_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", saved_.c_str(), 1);
        }
        fs::remove_all(folder_);
    }
    fs::path folder_;
    std::string saved_;
};

TEST_F(PasteImageTest, StoresTheBytesOwnerOnlyWithTheExtensionOfTheirKind) {
    struct Case {
        const char* data;
        std::string bytes;
        const char* extension;
    };
    // Only the PNG signature gets .png here; the other inputs, empty data included, get .jpg.
    const Case cases[] = {
        {"iVBORw0KGgo=", std::string("\x89PNG\r\n\x1a\n", 8), ".png"},
        {"R0lGODlh", "GIF89a", ".jpg"},
        {"/9j/", "\xFF\xD8\xFF", ".jpg"},
        {"", "", ".jpg"},
    };
    for (const auto& c : cases) {
        const json::Value reply = server::paste_image_reply(9, c.data);
        ASSERT_EQ(reply.find("type")->as_string(), "ui.paste_image") << json::write(reply);
        EXPECT_EQ(reply.find("id")->as_u64(), 9u);
        const fs::path path = reply.find("path")->as_string();
        EXPECT_EQ(path.parent_path(), folder_);
        EXPECT_EQ(path.filename().string().rfind("orvane-paste-", 0), 0u);
        EXPECT_EQ(path.extension(), c.extension);
        EXPECT_EQ(posix::read_file(path), c.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(PasteImageTest, BadDataOrAnUnwritableFolderIsAnErrorReplyAndNoFile) {
    // The first text lacks its = padding; the second has a character outside the base64 alphabet.
    for (const char* data : {"iVBORw0KGgo", "iVBO*w0KGgo="}) {
        const json::Value reply = server::paste_image_reply(3, data);
        EXPECT_EQ(reply.find("type")->as_string(), "error") << data;
        EXPECT_FALSE(reply.find("message")->as_string().empty());
    }
    ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
    const json::Value reply = server::paste_image_reply(4, "AAAA");
    EXPECT_EQ(json::write(reply),
              R"j({"id":4,"message":"No such file or directory (os error 2)","type":"error"})j");
    // Covers all three failures at once: none of them left a file behind.
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace

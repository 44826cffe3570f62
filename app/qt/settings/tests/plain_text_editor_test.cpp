// Opening the configuration file as text, with stand-ins for xdg-mime and
// gio on a PATH of the test's own and desktop entries in its own XDG folders:
// the editor for plain text is started with the file, and each way of
// failing says so.
#include "app/qt/settings/plain_text_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/core/tests/config_files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, and puts the old value back.
class ScopedEnv {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object, as a string
    // literal does. old_ stays empty when the variable was not set, which differs from being set
    // to nothing.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that did not exist before is removed again, not left behind as an empty one.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The members' order matters: the folder comes first because the variables are built from its
// path, and it goes last, after the environment has been put back.
struct Desktop {
    config_test::TempFolder dir;
    fs::path file;
    ScopedEnv path{"PATH", (dir.path() / "bin").string()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir.path() / "data").string()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir.path() / "system").string()};

    Desktop() { file = dir.write("config.orvane", "font-size = 13\n"); }
    // A stand-in program: shell builtins only, PATH holds nothing else.
    void program(const std::string& name, const std::string& body) const {
        // The interpreter is given by its full path, so the script starts even though PATH has no
        // shell in it.
        const fs::path p = dir.write("bin/" + name, "#!/bin/sh\n" + body);
        // The program can only be started with the execute bit, which a freshly written file
        // lacks.
        fs::permissions(p, fs::perms::owner_all);
    }
    // The answer stands between single quotes in the script, so it must not contain one itself.
    void handler(const std::string& answer) const { program("xdg-mime", "printf '%s' '" + answer + "'\n"); }
    fs::path entry(const std::string& id) const {
        return dir.write("data/applications/" + id, "[Desktop Entry]\nType=Application\nName=Edit\nExec=edit %f\n");
    }
    // Records its arguments on one line, joined by spaces, and then exits with the given status.
    // Each run overwrites the log.
    void gio(int status) const {
        program("gio", "printf '%s\\n' \"$*\" > '" + (dir.path() / "gio.log").string() + "'\nexit " +
                           std::to_string(status) + "\n");
    }
    // Gives an empty string when gio was never started, as there is no log to read.
    std::string gioLog() const {
        std::ifstream in(dir.path() / "gio.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(PlainTextEditor, TheDesktopsEditorForPlainTextGetsTheFile) {
    Desktop d;
    d.handler("fake-edit.desktop\n");
    const fs::path entry = d.entry("fake-edit.desktop");
    d.gio(0);
    const Result<void> opened = openInPlainTextEditor(d.file.string());
    ASSERT_TRUE(opened.ok()) << opened.message();
    // The launch command gets the full path of the desktop entry, not the id that xdg-mime
    // printed, followed by the file.
    EXPECT_EQ(d.gioLog(), "launch " + entry.string() + " " + d.file.string() + "\n");
}

TEST(PlainTextEditor, EachFailureSaysWhy) {
    struct Case {
        const char* name;
        std::string handler;  // what xdg-mime prints; empty: no xdg-mime at all
        bool entry;
        std::optional<int> gio;  // none: no gio
        std::string why;
    };
    const std::string noEditor =
        "no text editor is set for plain text (xdg-mime query default text/plain) and no program "
        "opens the file";
    // In the first four cases gio exists and would succeed, so the failure can only come from the
    // search for the editor. An answer that is a path, such as ../../bin/sh, counts as no answer
    // at all.
    const Case cases[] = {
        {"no xdg-mime, no handler for the file", "", false, 0, noEditor},
        {"xdg-mime names nothing", "\n", false, 0, noEditor},
        {"xdg-mime names no entry id", "../../bin/sh\n", false, 0, noEditor},
        {"the entry is gone", "gone.desktop\n", false, 0,
         "the text editor gone.desktop has no desktop entry"},
        {"gio refuses", "fake-edit.desktop\n", true, 2,
         "gio could not start the text editor fake-edit.desktop (exit status 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no program or entry of the case before can be found.
        Desktop d;
        if (!c.handler.empty()) d.handler(c.handler);
        if (c.entry) d.entry("fake-edit.desktop");
        if (c.gio) d.gio(*c.gio);
        const Result<void> opened = openInPlainTextEditor(d.file.string());
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), d.file.string() + " was not opened: " + c.why);
    }
    Desktop d;
    d.handler("fake-edit.desktop\n");
    d.entry("fake-edit.desktop");
    const Result<void> opened = openInPlainTextEditor(d.file.string());
    ASSERT_FALSE(opened.ok());
    // The text in the brackets is left out of the comparison, so only the start of the message is
    // checked: rfind() from position 0 gives 0 exactly when the message begins with it.
    EXPECT_EQ(opened.message().rfind(
                  d.file.string() +
                      " was not opened: gio, which starts the text editor fake-edit.desktop, "
                      "cannot run (",
                  0),
              0u)
        << opened.message();
}

}  // namespace
}  // namespace app

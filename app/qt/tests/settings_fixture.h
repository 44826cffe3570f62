// The settings window's pages over the store on an in-memory daemon link,
// with the configuration file, the theme folders and the home folder in a
// temporary folder.
#pragma once

#include <QComboBox>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/core/tests/config_files.h"
#include "app/qt/config/background_image_store.h"
#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app::settings_test {

using namespace workspace_fixture;
namespace fs = std::filesystem;

struct ConfigServices : FakeServices {
    config_test::TempFolder home;
    std::vector<std::string> opened;
    std::optional<fs::path> configFolder() override { return home.path() / ".config"; }
    GhosttyConfigLoader ghosttyLoader() override {
        GhosttyConfigLoader loader;
        loader.home = home.path();
        loader.xdg = home.path() / ".config";
        loader.orvaneThemes = home.path() / "themes";
        return loader;
    }
    // Set: opening fails with this reason.
    std::optional<std::string> openFails;
    Result<void> openFile(const std::string& path) override {
        opened.push_back(path);
        if (openFails) return fail(*openFails);
        return {};
    }
};

struct SettingsFixture {
    FakeDaemonLink daemon;
    ConfigServices services;
    DaemonClientCore::Hooks hooks;
    TerminalStore terminals{daemon,
                            [](const std::string&) { return std::make_shared<RecordingPane>(); }};
    MemoryUserDefaults defaults;
    std::unique_ptr<BackgroundImageStore> images;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<SettingsContext> context;
    int writes = 0;

    // `config`: the configuration file the store finds at start; none: no file.
    explicit SettingsFixture(std::optional<std::string> config = std::nullopt,
                             std::optional<std::string> tool = std::nullopt) {
        // The autostart entry and the file's path would follow a folder
        // named here out of the temporary home.
        qunsetenv("XDG_CONFIG_HOME");
        if (config) services.home.write(".config/config.orvane", *config);
        images = std::make_unique<BackgroundImageStore>(home().string());
        ws = std::make_unique<Workspace>(
            daemon, hooks, [] {}, terminals, services, home().string(), images.get());
        QObject::connect(ws.get(), &Workspace::configChanged, [this] { ++writes; });
        context = std::make_unique<SettingsContext>(
            SettingsContext{*ws, terminals, defaults, nullptr, home().string(), std::move(tool),
                            "/opt/Orvane/Orvane"});
    }
    // The page shows each reload, as the settings window has it do.
    void follow(SettingsPage& page) {
        QObject::connect(ws.get(), &Workspace::configChanged, &page, &SettingsPage::refresh);
        QObject::connect(ws.get(), &Workspace::windowSettingsChanged, &page,
                         &SettingsPage::refresh);
    }
    fs::path home() const { return services.home.path(); }
    fs::path file() const { return home() / ".config/config.orvane"; }
    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The configuration's lines that set `key`.
    std::vector<std::string> lines(const std::string& key) const {
        std::vector<std::string> found;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + " =", 0) == 0) found.push_back(line);
        return found;
    }
};

// A person's choice in a picker: the row with this text, then "activated".
inline bool chooseText(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    if (index < 0) return false;
    box->setCurrentIndex(index);
    emit box->activated(index);
    return true;
}

inline QStringList rows(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

}  // namespace app::settings_test

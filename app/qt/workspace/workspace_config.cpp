// The configuration file in the store: loading and applying it when it
// changes, writing one key, opening it for editing, the
// Ghostty import, and the terminal colours the window and the daemon get.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/core/config/config_file_read.h"
#include "app/core/config/file_stamp.h"
#include "app/core/config/terminal_config.h"
#include "app/core/config/theme.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// Replaces the file at once: a reload never sees half of it. A file that is
// a link to the user's own (a dotfiles checkout) is written where it points,
// keeping its mode.
Result<void> writeAtomically(const fs::path& file, std::string_view text) {
    std::error_code ec;
    fs::path target = fs::is_symlink(file, ec) ? fs::canonical(file, ec) : file;
    if (ec) target = file;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Error("Could not write " + file.string() + ": " + std::strerror(errno), errno);
    const auto failed = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error("Could not write " + file.string() + ": " + std::strerror(err), err);
    };
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return failed(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error("Could not write " + file.string() + ": " + std::strerror(err), err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error("Could not write " + file.string() + ": " + std::strerror(err), err);
    }
    return {};
}

Result<void> makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error("Could not create " + folder.string() + ": " + ec.message(), ec.value());
    return {};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

std::optional<OrvaneConfigLoader> Workspace::configLoader() {
    std::optional<fs::path> folder = services_.configFolder();
    if (!folder) return std::nullopt;
    return OrvaneConfigLoader(home_, std::move(*folder));
}

void Workspace::loadOrvaneConfig() {
    const std::optional<OrvaneConfigLoader> loader = configLoader();
    if (!loader) return;
    const std::optional<std::string> standingBefore = standingConfigError();
    // Recorded before parsing, so a file that fails is not read again until
    // it changes.
    configStamp_ = FileStamp::of(loader->file());
    std::vector<ConfigLineProblem> problems;
    Result<std::optional<OrvaneConfig>> loaded = loader->load(&problems);
    if (!loaded.ok()) {
        configUnreadable_ = loaded.message();
        showStandingConfigError(standingBefore);
        return;
    }
    configUnreadable_.reset();
    config_ = loaded->value_or(OrvaneConfig());
    themeName_ = config_.theme;
    // A theme the file names that is not found is one of its unusable
    // lines, listed with the others until a save without it; one tried out
    // meanwhile is only a notice.
    std::optional<std::string> themeMissing = applyTerminalConfig();
    if (themeMissing && previewedTheme_) {
        showNotice(std::move(*themeMissing));
        themeMissing.reset();
    }
    if (themeMissing) problems.push_back(ConfigLineProblem{config_.themeLine, std::move(*themeMissing)});
    // A family that is not installed leaves the terminals in their own font.
    if (const auto& family = config_.terminal.fontFamily; family && !services_.hasFontFamily(*family))
        problems.push_back(ConfigLineProblem{config_.fontFamilyLine, "Font not found: " + *family +
                                                                         "; the terminals use " +
                                                                         services_.terminalFallbackFont()});
    std::string listed = configProblemsText(std::move(problems));
    configProblems_ = listed.empty() ? std::nullopt : std::optional<std::string>(std::move(listed));
    style_ = config_.style;
    Theme::state().customAccent = style_.accent;

    const BackgroundFilter filter = config_.backgroundImageFilter.value_or(BackgroundFilter::none);
    if (config_.backgroundImage != backgroundPath_ || filter != backgroundFilter_) {
        const bool removed = backgroundPath_ && !config_.backgroundImage;
        backgroundPath_ = config_.backgroundImage;
        backgroundFilter_ = filter;
        decodeConfiguredBackground(backgroundPath_, removed);
    }
    // Without the key the person's own choice (the stored default) is back.
    const bool enabled =
        config_.backgroundImageEnabled ? *config_.backgroundImageEnabled
        : backgroundEnabledFromFile_
            ? services_.defaultBool(UserDefaults::kBackgroundImageEnabled).value_or(true)
            : backgroundImageEnabled_;
    backgroundEnabledFromFile_ = config_.backgroundImageEnabled.has_value();
    if (enabled != backgroundImageEnabled_) {
        backgroundImageEnabled_ = enabled;
        emit backgroundImageEnabledChanged();
    }
    showStandingConfigError(standingBefore);
    refreshTheme();
    emit configChanged();
}

void Workspace::reloadConfigIfChanged() {
    const std::optional<OrvaneConfigLoader> loader = configLoader();
    if (!loader) return;
    if (FileStamp::of(loader->file()) == configStamp_) return;
    setCommandError(std::nullopt);
    loadOrvaneConfig();
}

bool Workspace::writeConfig(const std::string& key, const std::string& value) {
    const std::optional<OrvaneConfigLoader> loader = configLoader();
    if (!loader) return false;
    const fs::path file = loader->file();
    std::string text(OrvaneConfigLoader::kTemplate);
    std::error_code ec;
    if (fs::exists(file, ec)) {
        Result<std::string> read = readConfigFile(file);
        if (!read.ok()) {
            setCommandError(GhosttyConfigError::unreadable(file.string()).message);
            return false;
        }
        text = std::move(*read);
    }
    Result<std::string> updated = OrvaneConfigLoader::setting(key, value, text);
    if (!updated.ok()) {
        setCommandError(updated.message());
        return false;
    }
    if (Result<void> made = makeFolder(loader->xdg); !made.ok()) {
        setCommandError(made.error().message);
        return false;
    }
    if (Result<void> written = writeAtomically(file, *updated); !written.ok()) {
        setCommandError(written.error().message);
        return false;
    }
    previewedTheme_.reset();
    loadOrvaneConfig();
    return true;
}

bool Workspace::openConfig() {
    const std::optional<OrvaneConfigLoader> loader = configLoader();
    if (!loader) return false;
    const fs::path file = loader->file();
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (Result<void> made = makeFolder(loader->xdg); !made.ok()) {
            setCommandError(made.error().message);
            return false;
        }
        if (Result<void> written = writeAtomically(file, OrvaneConfigLoader::kTemplate); !written.ok()) {
            setCommandError(written.error().message);
            return false;
        }
        // Taken in now, not at the next look at the file: that reload would
        // clear the error of an editor that did not open.
        loadOrvaneConfig();
    }
    if (Result<void> opened = services_.openFile(file.string()); !opened.ok()) {
        setCommandError(opened.error().message);
        return false;
    }
    return true;
}

void Workspace::previewTheme(std::optional<std::string> theme) {
    previewedTheme_ = std::move(theme);
    if (auto notice = applyTerminalConfig()) showNotice(std::move(*notice));
}

std::vector<ThemeListing> Workspace::themes() { return services_.ghosttyLoader().themes(); }

std::string Workspace::noThemesText() { return services_.ghosttyLoader().noThemesText(); }

std::optional<std::string> Workspace::applyTerminalConfig() {
    const TerminalConfigResolution resolved = resolveTerminalConfig(config_, previewedTheme_, services_.ghosttyLoader());
    if (resolved.error) setCommandError(resolved.error);
    // The window's theme colours are taken first, so that the terminals,
    // whose default background is the theme's pane tint, are coloured once
    // rather than again by the refresh.
    setImportedTheme(importedTheme(resolved.settings));
    terminals_.applyOrvaneConfig(resolved.settings);
    refreshTheme();
    return resolved.notice;
}

std::optional<GhosttyColors> Workspace::importedTheme(const std::optional<GhosttyTerminalSettings>& orvane) const {
    const GhosttyTerminalSettings effective =
        terminals_.ghosttySettings().value_or(GhosttyTerminalSettings()).applying(orvane);
    const GhosttyColors& colours = terminals_.isDark() ? effective.dark : effective.light;
    return colours.foreground || colours.background ? std::optional<GhosttyColors>(colours) : std::nullopt;
}

bool Workspace::setImportedTheme(std::optional<GhosttyColors> imported) {
    if (imported == Theme::state().imported) return false;
    Theme::state().imported = std::move(imported);
    return true;
}

void Workspace::syncTerminalAppearance() {
    services_.syncTerminalAppearance();
    refreshTheme();
}

void Workspace::refreshTheme() {
    std::optional<GhosttyColors> imported = importedTheme(terminals_.orvaneSettings());
    const std::optional<Colour> background = imported ? imported->background : std::nullopt;
    // The terminals were restyled before the theme changed; those that paint
    // the theme's tint behind their text take the new one.
    if (setImportedTheme(std::move(imported))) terminals_.recolourViews();
    workspaceBackground_ = background;
    publishAppearance();
    emit windowSettingsChanged();
}

void Workspace::publishAppearance() {
    MacAppearance appearance;
    appearance.mode = appearance_ == AppearanceMode::light  ? "light"
                      : appearance_ == AppearanceMode::dark ? "dark"
                                                            : "system";
    appearance.light = terminals_.resolvedColors(false, Theme::state().customAccent);
    appearance.dark = terminals_.resolvedColors(true, Theme::state().customAccent);
    services_.publishAppearance(appearance);
}

void Workspace::importGhosttySettings(std::function<void()> done) {
    QPointer<Workspace> self(this);
    QThreadPool::globalInstance()->start([self, loader = services_.ghosttyLoader(), done = std::move(done)] {
        Result<GhosttyImport> result = loader.load();
        // The store may be gone by now: the application object receives the
        // result, and the store's pointer is checked on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result), done] {
                if (!self) return;
                self->ghosttyImported(result);
                done();
            },
            Qt::QueuedConnection);
    });
}

void Workspace::ghosttyImported(const Result<GhosttyImport>& result) {
    if (!result.ok()) {
        setCommandError(result.message());
        return;
    }
    const int count = terminalSettingsCount(result->settings);
    if (count == 0) {
        showNotice("Ghostty config has no supported terminal settings");
        return;
    }
    terminals_.applyGhostty(result->settings);
    refreshTheme();
    std::string notice = "Imported " + std::to_string(count) + " Ghostty terminal settings";
    if (!result->unresolvedThemes.empty()) notice += " \u00b7 Theme not found: " + joined(result->unresolvedThemes);
    showNotice(notice);
}

void Workspace::clearGhosttySettings() {
    terminals_.clearGhostty();
    refreshTheme();
    showNotice("Using Orvane terminal defaults");
}

}  // namespace app

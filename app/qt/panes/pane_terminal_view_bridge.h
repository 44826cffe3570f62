// Between the terminal store (Qt-free) and the pane terminal views: it makes
// the views the store asks for, is their delegate (input, sizes and links go
// to the store), puts a view into a pane's container, and claims the focused
// panes when the application becomes active.
//
// Wiring: make the bridge, make the store with `factory()`, `bind` the store,
// and unbind it before the store goes.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/panes/terminal_store.h"
#include "app/qt/panes/clipboard_permission_prompt.h"
#include "tervix/view/input/application_shortcuts.h"
#include "tervix/view/terminal_view_delegate.h"

class QWidget;

namespace app {

class PaneTerminalView;

class PaneTerminalBridge : public tervix::TerminalViewDelegate,
                           public std::enable_shared_from_this<PaneTerminalBridge> {
  public:
    static std::shared_ptr<PaneTerminalBridge> create();
    ~PaneTerminalBridge() override;

    // The factory the store makes its views with.
    TerminalStore::ViewFactory factory();
    // The store the views report to; none until bound. Views made before do
    // nothing with their input.
    void bind(TerminalStore* store);
    TerminalStore* store() const { return store_; }

    // Makes the terminal's view the container's only terminal view and
    // places it; none without a store.
    PaneTerminalView* attach(const std::string& terminal, QWidget& container);

    // For a paste: the text that stands for an image on the clipboard (its
    // file's quoted path and a space); none for an ordinary paste. Set by the
    // window's image paste; none until then.
    std::function<std::optional<std::string>()> imagePasteText;

    // Whether a program in a pane that is not focused may replace the
    // clipboard too (as for OSC 52 writes); none: it may not.
    std::function<bool()> clipboardFromAnyPane;
    // The app's one line of clipboard permission dialogs.
    ClipboardPermissionPrompt& clipboardPrompt() { return clipboardPrompt_; }

    // The application's keyboard commands, which the views' keys are offered
    // before their programs; none until the window sets them.
    tervix::view::ApplicationShortcuts applicationShortcuts;

    // What the views report.
    void shown(const std::string& terminal, bool inWindow);
    // True when the store's hook handled the link.
    bool openLink(PaneTerminalView& source, const std::string& link);
    // A Ctrl+click on a word that is no link: the store's hook may open it;
    // else it is opened or refused as a link would be.
    void ctrlClicked(PaneTerminalView& source, const std::string& word);
    // Where the pane's relative links are read from; none while not known.
    std::optional<std::string> workingDirectory(const PaneTerminalView& source) const;
    // A clicked link that nothing opened: refused, or no application opens
    // it. The person is told why through `onLinkNotOpened`.
    void linkNotOpened(const std::string& why);
    std::function<void(const std::string& why)> onLinkNotOpened;

    // tervix::TerminalViewDelegate
    void sizeChanged(tervix::TerminalView& source, int newCols, int newRows) override;
    void setTerminalTitle(tervix::TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(tervix::TerminalView&, const std::optional<std::string>&) override {}
    void send(tervix::TerminalView& source, std::span<const std::uint8_t> data) override;
    void scrolled(tervix::TerminalView&, double) override {}
    void requestOpenLink(tervix::TerminalView& source, const std::string& link,
                         const std::map<std::string, std::string>& params) override;
    void rangeChanged(tervix::TerminalView&, int, int) override {}
    // Kitty clipboard: no capability, so programs' requests are answered
    // ENOSYS and never reach the permission question.
    tervix::KittyClipboardCapabilities kittyClipboardCapabilities(tervix::TerminalView& source) override;
    bool kittyClipboardAskPermission(tervix::TerminalView& source,
                                     const tervix::KittyClipboardPermissionRequest& request,
                                     std::function<void(tervix::KittyClipboardPermissionResult)> answer) override;

  private:
    PaneTerminalBridge();
    TerminalStore* store_ = nullptr;
    ClipboardPermissionPrompt clipboardPrompt_;
    // Context of the application-state connection; gone with the bridge.
    std::unique_ptr<QObject> context_;
};

}  // namespace app

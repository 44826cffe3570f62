// Asks the person whether a program may use the clipboard: a small dialog,
// modal to the window of the pane that asked. Requests from every pane wait
// in one line, so only one dialog shows at a time. A request whose pane has
// no window to show it in is refused.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <deque>
#include <functional>

#include "tervix/core/clipboard/kitty_clipboard_types.h"

class QWidget;

namespace app {

class ClipboardPermissionPrompt {
  public:
    using Answer = std::function<void(tervix::KittyClipboardPermissionResult)>;

    ClipboardPermissionPrompt() = default;
    ~ClipboardPermissionPrompt();
    ClipboardPermissionPrompt(const ClipboardPermissionPrompt&) = delete;
    ClipboardPermissionPrompt& operator=(const ClipboardPermissionPrompt&) = delete;

    // Main thread. `answer` is called once, on the main thread, possibly at
    // once (no window) or when the person has chosen.
    void ask(QWidget* pane, const tervix::KittyClipboardPermissionRequest& request, Answer answer);

    // The dialog showing now; none between prompts.
    QMessageBox* showing() const { return showing_; }

    // What the dialog says.
    static QString text(const tervix::KittyClipboardPermissionRequest& request);

  private:
    struct Waiting {
        QPointer<QWidget> pane;
        tervix::KittyClipboardPermissionRequest request;
        Answer answer;
    };
    void showNext();

    std::deque<Waiting> waiting_;
    QPointer<QMessageBox> showing_;
    Answer showingAnswer_;  // the showing dialog's
};

}  // namespace app

/*
 * Turns clipboard permission requests into window-modal Allow or Deny dialogs. ask() queues a
 * request and starts showNext() when no dialog is up; showNext() refuses requests whose pane can't
 * be seen until it reaches one it can show. The dialog's finished handler then answers and calls
 * showNext() for the rest of the queue. The open dialog's callback sits in showingAnswer_, apart
 * from the queue, so the destructor has to refuse both.
 */
#include "app/qt/panes/clipboard_permission_prompt.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace app {

using tervix::KittyClipboardPermissionDirection;
using tervix::KittyClipboardPermissionResult;

ClipboardPermissionPrompt::~ClipboardPermissionPrompt() {
    // Nobody is left to ask: what waits is refused, the open dialog goes.
    auto waiting = std::move(waiting_);
    if (showing_) {
        QMessageBox* box = showing_;
        showing_ = nullptr;
        // The finished handler would use this object and open the next prompt, so it is cut off
        // before the box goes.
        box->disconnect();
        delete box;
    }
    if (showingAnswer_)
        std::exchange(showingAnswer_, nullptr)(KittyClipboardPermissionResult::deny());
    for (auto& w : waiting)
        w.answer(KittyClipboardPermissionResult::deny());
}

QString ClipboardPermissionPrompt::text(const tervix::KittyClipboardPermissionRequest& request) {
    const QString who =
        request.name.empty()
            ? QStringLiteral("A program in this pane")
            : QStringLiteral("“%1” in this pane").arg(QString::fromStdString(request.name));
    const QString what = request.direction == KittyClipboardPermissionDirection::read
                             ? QStringLiteral("read")
                             : QStringLiteral("replace");
    const QString which = request.location == tervix::KittyClipboardLocation::primary
                              ? QStringLiteral("the primary selection")
                              : QStringLiteral("the clipboard");
    QStringList types;
    for (const auto& type : request.mimeTypes)
        types << QString::fromStdString(type);
    QString out = QStringLiteral("%1 wants to %2 %3.").arg(who, what, which);
    if (!types.isEmpty())
        out += QStringLiteral("\n\nTypes: %1").arg(types.join(QStringLiteral(", ")));
    return out;
}

void ClipboardPermissionPrompt::ask(QWidget* pane,
                                    const tervix::KittyClipboardPermissionRequest& request,
                                    Answer answer) {
    waiting_.push_back(Waiting{pane, request, std::move(answer)});
    if (!showing_) showNext();
}

void ClipboardPermissionPrompt::showNext() {
    while (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        // The pane may have been destroyed or hidden while its request waited; a destroyed one
        // reads as null here. Either way the request is refused and the loop tries the next.
        QWidget* window = next.pane && next.pane->isVisible() ? next.pane->window() : nullptr;
        if (!window || !window->isVisible()) {
            next.answer(KittyClipboardPermissionResult::deny());
            continue;
        }
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Clipboard access"),
                                    text(next.request), QMessageBox::NoButton, window);
        // The program names itself: its name is shown, never interpreted.
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
        QPushButton* deny = box->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
        // Enter or Escape alone never gives the program the clipboard.
        box->setDefaultButton(deny);
        box->setEscapeButton(deny);
        showing_ = box;
        showingAnswer_ = std::move(next.answer);
        QObject::connect(box, &QMessageBox::finished, box, [this, box, allow](int) {
            // Only the Allow button grants access; Deny, and Escape through it, come out as a
            // refusal.
            const bool allowed = box->clickedButton() == allow;
            // Both members are emptied before showNext() runs, because it stores the next dialog
            // and its callback in them. The box itself is still alive here: it deletes itself
            // after closing.
            showing_ = nullptr;
            if (auto answer = std::exchange(showingAnswer_, nullptr))
                answer(allowed ? KittyClipboardPermissionResult::allow()
                               : KittyClipboardPermissionResult::deny());
            showNext();
        });
        // open() returns at once, so the loop stops here and the finished handler carries on with
        // the queue.
        box->open();
        return;
    }
}

}  // namespace app

// The preview panel beside the panes: a card with the file's name, path,
// git badge and a close button over the file itself: a picture scaled to
// fit, Markdown (with typeset formulas) or text (highlighted) in an offline
// web page the app builds, an HTML file in the offline web view, or
// "Cannot Preview File" with the reason. A page says "Loading…" until its
// content is in. Where no web page can be shown (the web engine cannot run
// here, a page's renderer stopped, or the file is too large to lay out) a
// Markdown, Org, text or HTML file is shown as wrapped plain text under one
// line saying why. It
// draws the current workspace's open preview and follows the window's light
// or dark look.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/core/preview/file_preview.h"
#include "app/qt/preview/web/preview_web_view.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace app {

class EmbeddedPreview;
class Workspace;

class FilePreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit FilePreviewPane(Workspace& ws, QWidget* parent = nullptr);

    // Rebuilds when the shown preview or the look changed.
    void refresh();

    // The page a Markdown or text preview shows (for tests). `codeOnDark`:
    // the surface the page is drawn on is dark, so its code takes the
    // highlighter's colours made for a dark background.
    static AppPage pageHtml(const std::string& body, bool codeOnDark, const QString& ink, const QString& link);

    // Laid out as a page, a document costs the web engine many times its
    // size (5.8 MB of Markdown held 2 GB and half a minute); a Markdown, Org
    // or text file larger than this is shown as text instead, saying so.
    static constexpr std::size_t kMaxPageBytes = 1u << 20;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void applyMargins();
    // Lets the shown header and content go, the keyboard focus first.
    void retire();
    // Hides the shown preview and keeps it while a workspace has it open
    // (and its page is made); lets it go otherwise.
    void putAway();
    // Shows the kept preview `id` again; false when none is kept.
    bool takeBack(const std::string& id);
    // Lets go of the kept previews no workspace has open any more, and of
    // those built in another look.
    void forgetStale();
    void forget(const std::string& id);
    // The shown preview's embedded page, when it has one.
    EmbeddedPreview* shownEmbedded() const;
    void handFocusBack();
    QWidget* textInstead(const FilePreview& preview, const std::string& reason, const QColor& ink,
                         const QColor& soft);
    // What a page is made of, until it is made.
    struct PageRequest {
        std::optional<AppPage> page;
        std::string file;
        PreviewWebView::Paste paste;
    };
    // Puts the shown preview's page under its loading line: in the helper
    // program where this window can embed it, else in this process.
    void showPage(const std::string& folder, std::optional<AppPage> page, const std::string& file,
                  PreviewWebView::Paste paste, const std::string& id);
    // An overlay of the window (palette, picker, sheet) is open.
    bool overlaid() const;
    // The appearance and theme colours a built preview depends on.
    QString lookKey() const;

    Workspace& ws_;
    QWidget* header_ = nullptr;
    QWidget* content_ = nullptr;
    // Where the shown preview's page goes, when it has one.
    QPointer<QWidget> loading_;
    std::string shownId_;
    // The colours the shown preview was built with (lookKey).
    QString shownLook_;
    // Why the shown preview's page stopped; it is shown as text then.
    std::optional<std::string> pageStopped_;
    QColor soft_;
    // Keeps the preview helper running while web previews follow one another.
    std::shared_ptr<void> helper_;
    // The previews of workspaces not shown, hidden, by preview id: a page
    // stays as it was left (laid out, scrolled) and shows at once when its
    // workspace is shown again, instead of loading anew.
    struct Kept {
        QWidget* header = nullptr;
        QWidget* content = nullptr;
        QPointer<QWidget> loading;
        QString look;
        std::optional<std::string> pageStopped;
    };
    std::map<std::string, Kept> kept_;
};

// Makes the root view show this panel for previews; before the window.
void installFilePreviews();

}  // namespace app

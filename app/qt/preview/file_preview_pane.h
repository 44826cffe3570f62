// The preview panel beside the panes: a card with the file's name, path,
// git badge and a close button over the file itself: a picture scaled to
// fit, Markdown (with typeset formulas) or text (highlighted) in an offline
// web page the app builds, an HTML file in the offline web view, or
// "Cannot Preview File" with the reason. It draws the current workspace's
// open preview and follows the window's light or dark look.
#pragma once

#include <QWidget>

#include "app/qt/preview/preview_web_view.h"

#include <optional>
#include <string>

namespace app {

class Workspace;

class FilePreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit FilePreviewPane(Workspace& ws, QWidget* parent = nullptr);

    // Rebuilds when the shown preview or the look changed.
    void refresh();

    // The page a Markdown or text preview shows (for tests).
    static AppPage pageHtml(const std::string& body, bool dark, const QString& ink);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void applyMargins();

    Workspace& ws_;
    QWidget* header_ = nullptr;
    QWidget* content_ = nullptr;
    std::string shownId_;
    std::optional<bool> shownDark_;
};

// Makes the root view show this panel for previews; before the window.
void installFilePreviews();

}  // namespace app

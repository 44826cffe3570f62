// Pasting an image into a pane types the path of an image file: the first
// copied file when it is an image, else the clipboard's PNG or TIFF data
// written to a new PNG file "orvane-paste-<UUID>.png" in the temporary folder
// (created only by this process, readable only by the user, never removed).
// Nothing to offer: the paste is an ordinary one.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QImage;
class QMimeData;

namespace app {

class ImagePaste {
  public:
    // The text to paste: a shell-quoted path and one space; none for an
    // ordinary paste. `temporaryFolder` defaults to the system's.
    static std::optional<std::string> promptText(const QMimeData& clipboard,
                                                 const QString& temporaryFolder = QString());
    // Writes the image as PNG to a new file; its path, or none on failure
    // (nothing is left behind then).
    static std::optional<std::string> save(const QImage& image, const QString& temporaryFolder);
};

// The pane terminal's paste command: when the clipboard offers an image, its
// path is pasted instead, through the terminal's own paste path; otherwise
// the terminal pastes as usual.
class ImagePasteKeys : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app

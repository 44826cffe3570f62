// Loading a file preview: the file a link names (regular files only), what
// it shows as, and its git status. A load reads at most
// FilePreview::kMaxTextBytes of text and decodes only images whose header
// size fits Qt's image allocation limit, and runs on the "preview-loader"
// thread: a FIFO, a device or a huge file never holds up the window.
#pragma once

#include <QImage>
#include <QObject>
#include <QThread>

#include <functional>
#include <optional>
#include <string>

#include "app/core/preview/file_preview.h"

namespace app {

class QtPreviewImage : public PreviewImage {
  public:
    explicit QtPreviewImage(QImage decoded) : image(std::move(decoded)) {}
    QImage image;
};

namespace FilePreviewLoader {

// Whether a file that is no HTML, image, Markdown or Org shows as text: the
// desktop's type database by its name, else one of the text extensions.
bool isReadableText(const std::string& path);
// Blocks while it reads, decodes and asks git; never opens or waits on a
// FIFO or a device. None when the path is missing or a directory.
std::optional<FilePreview> load(const std::string& path);
// FilePreview::locate, then load.
std::optional<FilePreview> loadLink(const std::string& link, const std::optional<std::string>& cwd,
                                    const std::string& home);

}  // namespace FilePreviewLoader

// Loads previews one after another on its own thread and hands each to its
// callback on the thread that asked (none for a file that was gone by then).
class PreviewLoadThread : public QObject {
    Q_OBJECT
  public:
    PreviewLoadThread();
    ~PreviewLoadThread() override;
    void load(std::string path, std::function<void(FilePreview)> done);

  private:
    QThread thread_;
    QObject* worker_;
};

}  // namespace app

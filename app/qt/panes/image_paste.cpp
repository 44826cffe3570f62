/*
 * Turns the paste key into a typed file path when the clipboard offers an image.
 * ImagePasteKeys::eventFilter() spots the key on its way to a pane's terminal, asks
 * ImagePaste::promptText() for a path and pastes it in place of the usual text. promptText() tries
 * a copied file first, then raw image data, which save() writes to a new file. When no path comes
 * back, the key travels on to the terminal.
 */
#include "app/qt/panes/image_paste.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <cerrno>

#include "app/core/finding/shell_quote.h"
#include "app/qt/shell/key_receiver.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/qt_key_translation.h"
#include "tervix/view/input/terminal_input_controller.h"

namespace app {
namespace {

// PNG is tried before TIFF, and data that fails to decode gives way to the next type.
std::optional<QImage> imageOf(const QMimeData& clipboard) {
    for (const char* type : {"image/png", "image/tiff"}) {
        if (!clipboard.hasFormat(QLatin1String(type))) continue;
        QImage image;
        if (image.loadFromData(clipboard.data(QLatin1String(type)))) return image;
    }
    return std::nullopt;
}

// A path typed into a shell: quoted, and never one whose characters could
// act as keys or escape sequences.
std::optional<std::string> typedPath(const std::string& path) {
    if (hasControlCharacters(path)) return std::nullopt;
    return shellQuotedPath(path) + " ";
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes: with 10 left and 4 taken, the next round starts
        // 4 further on with 6 left. An interrupted write is tried again; any other failure, or no
        // progress, gives up.
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

std::optional<std::string> ImagePaste::save(const QImage& image, const QString& folder) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding happens in memory, so an image that can't be encoded fails before any file exists.
    if (image.isNull() || !image.save(&buffer, "PNG")) return std::nullopt;
    const QString name = QStringLiteral("orvane-paste-%1.png")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const std::string path = QDir(folder).filePath(name).toStdString();
    // The shared temporary folder: the file must be new, ours and private,
    // never a link someone placed under that name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, png) && ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and a failed close counts as a failed
    // save, since the path must not be handed out for an incomplete file.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> ImagePaste::promptText(const QMimeData& clipboard, const QString& temporaryFolder) {
    const QString folder = temporaryFolder.isEmpty() ? QDir::tempPath() : temporaryFolder;
    if (clipboard.hasUrls()) {
        // Only the first file counts; one that is no image falls through.
        for (const QUrl& url : clipboard.urls()) {
            // Links that aren't local files are passed over without counting as the first: a web
            // address followed by a local picture still gives the picture.
            if (!url.isLocalFile()) continue;
            const QString file = url.toLocalFile();
            // The file is decoded in full to prove it is an image, whatever its extension. A path
            // with control characters yields no text, and the clipboard's image data gets its
            // turn.
            if (!QImage(file).isNull())
                if (auto text = typedPath(file.toStdString())) return text;
            break;
        }
    }
    if (auto image = imageOf(clipboard))
        if (auto saved = save(*image, folder)) return typedPath(*saved);
    return std::nullopt;
}

bool ImagePasteKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* view = dynamic_cast<PaneTerminalView*>(liveKeyReceiver(watched));
    if (!view) return false;
    const auto action = tervix::view::viewActionFor(tervix::view::keyPressFrom(static_cast<QKeyEvent&>(*event)));
    if (action != tervix::view::ViewAction::paste) return false;
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    if (!clipboard) return false;
    const auto text = ImagePaste::promptText(*clipboard);
    if (!text) return false;
    view->inputController().clipboard().pasteText(*text);
    // True swallows the key press, so the terminal doesn't paste a second time; each false above
    // leaves the key to it.
    return true;
}

}  // namespace app

#include "app/qt/preview/file_preview_loader.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>

#include "app/core/preview/math_markdown.h"
#include "app/core/preview/org_markdown.h"
#include "app/core/config/regular_file.h"
#include "app/core/config/utf8_scalars.h"
#include "app/qt/widgets/picture_allocation_limit.h"

namespace app {

namespace {

constexpr char kTooLarge[] = "The file is larger than 16 MiB.";

// The whole file as valid UTF-8, else why it cannot be shown as text.
struct TextRead {
    std::optional<std::string> text;
    std::string failure;
};

TextRead readText(const RegularFile& file) {
    Result<std::string> data = file.readAll(FilePreview::kMaxTextBytes);
    if (!data.ok())
        return {std::nullopt, data.error().code == EFBIG ? kTooLarge : "The file cannot be read: " + data.message() + "."};
    if (anyUtf8Scalar(*data, [](int c) { return c < 0; }))
        return {std::nullopt, "The file is not text: it is not valid UTF-8."};
    return {std::move(*data), {}};
}

// Why a path that is neither a regular file nor a directory cannot be shown.
std::string notRegularMessage(mode_t mode) {
    if (S_ISFIFO(mode)) return "The file is a named pipe (FIFO), not a regular file.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "The file is a device, not a regular file.";
    if (S_ISSOCK(mode)) return "The file is a socket, not a regular file.";
    return "The file is not a regular file.";
}

// The decoded picture, when the open file is one Qt reads and its header's
// size fits the allocation limit.
std::optional<QImage> decodedImage(const RegularFile& file) {
    QFile device;
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    if (overAllocationLimit(reader.size())) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace

bool FilePreviewLoader::isReadableText(const std::string& path) {
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault() && type.inherits(QStringLiteral("text/plain")))
        return true;
    return FilePreview::isTextExtension(FilePreview::extension(path));
}

std::optional<FilePreview> FilePreviewLoader::load(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    FilePreview preview;
    preview.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    preview.path = path;
    preview.git = GitStatus::load(path);
    // Opening a device may act on it (a tape rewinds): only a regular file
    // is opened.
    if (!S_ISREG(st.st_mode)) {
        preview.kind = FilePreview::Unsupported{notRegularMessage(st.st_mode)};
        return preview;
    }
    // Opened once: every later look (image, text, size) reads this file,
    // whatever the name points to by then.
    Result<RegularFile> file = RegularFile::open(path);
    if (!file.ok()) {
        // Gone, or swapped for something else since the look above.
        if (file.error().code == ENOENT) return std::nullopt;
        preview.kind = FilePreview::Unsupported{file.error().code == 0
                                                    ? notRegularMessage(0)
                                                    : "The file cannot be read: " + file.message() + "."};
        return preview;
    }
    const std::string ext = FilePreview::extension(path);
    if (ext == "html" || ext == "htm") {
        preview.kind = FilePreview::Html{};
        return preview;
    }
    if (auto image = decodedImage(*file)) {
        preview.kind = FilePreview::Image{std::make_shared<QtPreviewImage>(std::move(*image))};
        return preview;
    }
    // A kind shown as text that does not read as text says why, not that
    // the kind is unsupported.
    std::optional<std::string> textFailure;
    if (ext == "md" || ext == "markdown" || ext == "org") {
        TextRead read = readText(*file);
        if (read.text) {
            auto extracted =
                MathMarkdown::extract(ext == "org" ? OrgMarkdown::convert(*read.text) : *read.text);
            preview.kind = FilePreview::Markdown{std::move(extracted.markdown),
                                                 std::move(extracted.formulas), std::move(*read.text)};
            return preview;
        }
        textFailure = std::move(read.failure);
    }
    if (!textFailure && isReadableText(path)) {
        TextRead read = readText(*file);
        if (read.text) {
            preview.kind = FilePreview::Text{std::move(*read.text)};
            return preview;
        }
        textFailure = std::move(read.failure);
    }
    if (!textFailure && file->size() > FilePreview::kMaxTextBytes) textFailure = kTooLarge;
    preview.kind = FilePreview::Unsupported{textFailure.value_or(FilePreview::unsupportedMessage(path))};
    return preview;
}

std::optional<FilePreview> FilePreviewLoader::loadLink(const std::string& link,
                                                       const std::optional<std::string>& cwd,
                                                       const std::string& home) {
    auto path = FilePreview::locate(link, cwd, home);
    if (!path) return std::nullopt;
    return load(*path);
}

PreviewLoadThread::PreviewLoadThread() : worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("preview-loader"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

PreviewLoadThread::~PreviewLoadThread() {
    thread_.quit();
    thread_.wait();
}

void PreviewLoadThread::load(std::string path, std::function<void(FilePreview)> done) {
    QPointer<PreviewLoadThread> self(this);
    QMetaObject::invokeMethod(
        worker_, [self, path = std::move(path), done = std::move(done)]() mutable {
            std::optional<FilePreview> preview = FilePreviewLoader::load(path);
            // Gone, or no longer a regular file since it was located.
            if (!self || !preview) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, preview = std::move(*preview), done = std::move(done)]() mutable {
                    if (self) done(std::move(preview));
                },
                Qt::QueuedConnection);
        });
}

}  // namespace app

// Image paste: which clipboard contents become a typed path, and the files it
// writes.
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/qt/panes/image_paste.h"

namespace app {
namespace {

// Encodes in memory, so the test itself puts no file into the folder whose pasted files are
// counted.
QByteArray encoded(const char* format) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Matches prefix and suffix, so a test's own files there, such as b.png, are not counted. Each
// call builds a new QDir and so reads the folder afresh.
QStringList pasteFiles(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList({QStringLiteral("orvane-paste-*.png")}, QDir::Files);
}

// The first URL alone decides: an image after a text file is not looked for. A typed path ends in
// a space, and stands in single quotes if it holds one.
TEST(ImagePaste, CopiedFilesTypeTheFirstImagesQuotedPath) {
    QTemporaryDir dir;
    const QString spaced = dir.filePath(QStringLiteral("My Shots"));
    ASSERT_TRUE(QDir().mkpath(spaced));
    const QString image = spaced + QStringLiteral("/a.png");
    const QString plain = dir.filePath(QStringLiteral("b.png"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString& p : {image, plain}) ASSERT_TRUE(QImage(2, 2, QImage::Format_RGB32).save(p, "PNG"));
    // Opening for writing creates the empty file; the temporary closes it at the end of the
    // statement.
    QFile(text).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<std::string> typed;
    };
    // The unquoted cases also rely on the temporary folder's own path needing no quotes.
    const Case cases[] = {
        {"path with a space", {QUrl::fromLocalFile(image)}, "'" + image.toStdString() + "' "},
        {"plain path", {QUrl::fromLocalFile(plain)}, plain.toStdString() + " "},
        {"several files: the first only", {QUrl::fromLocalFile(plain), QUrl::fromLocalFile(image)}, plain.toStdString() + " "},
        {"a text file first", {QUrl::fromLocalFile(text), QUrl::fromLocalFile(image)}, std::nullopt},
        {"a web link", {QUrl(QStringLiteral("https://example.com/a.png"))}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(ImagePaste::promptText(data, dir.path()), c.typed);
    }
    // A copied file is typed where it lies, with no copy written.
    EXPECT_TRUE(pasteFiles(dir).isEmpty());
}

TEST(ImagePaste, ImageDataIsWrittenToANewPrivateFileEachTime) {
    QTemporaryDir dir;
    int formats = 0;
    for (const char* format : {"PNG", "TIFF"}) {
        SCOPED_TRACE(format);
        // TIFF needs Qt's image format plugins, which may be absent.
        if (!QImageReader::supportedImageFormats().contains(QByteArray(format).toLower())) continue;
        ++formats;
        QMimeData data;
        data.setData(QStringLiteral("image/") + QString::fromLatin1(format).toLower(), encoded(format));
        // The same data pasted twice must give two names, so the path typed first keeps its own
        // file.
        const auto first = ImagePaste::promptText(data, dir.path());
        const auto second = ImagePaste::promptText(data, dir.path());
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);
        for (const std::string& typed : {*first, *second}) {
            ASSERT_EQ(typed.back(), ' ');
            // Drops the trailing space, checked just above, to get a path the file calls can use.
            const std::string path = typed.substr(0, typed.size() - 1);
            EXPECT_EQ(path.rfind(dir.path().toStdString() + "/orvane-paste-", 0), 0u) << path;
            struct stat st {};
            // lstat does not follow a symbolic link, so a link in the file's place would fail the
            // regular file check.
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
        }
    }
    // Two files for each format tried: 4 with TIFF, 2 without. The pattern ends in .png, so pasted
    // TIFF data must get that ending too.
    EXPECT_EQ(pasteFiles(dir).size(), 2 * formats);
}

TEST(ImagePaste, OrdinaryPasteForTextUndecodableDataAndAnUnwritableFolder) {
    QTemporaryDir dir;
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_EQ(ImagePaste::promptText(text, dir.path()), std::nullopt);
    QMimeData broken;
    broken.setData(QStringLiteral("image/png"), QByteArray("not a png"));
    EXPECT_EQ(ImagePaste::promptText(broken, dir.path()), std::nullopt);
    QMimeData image;
    image.setData(QStringLiteral("image/png"), encoded("PNG"));
    // The folder "missing" is never created, so the image decodes but has nowhere to go.
    EXPECT_EQ(ImagePaste::promptText(image, dir.filePath(QStringLiteral("missing"))), std::nullopt);
    EXPECT_TRUE(pasteFiles(dir).isEmpty());
}

// Typed into a terminal, the escape character in such a name could start a control sequence.
TEST(ImagePaste, AFileNameWithControlCharactersIsNeverTyped) {
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("a\x1b[31m.png"));
    // Asserted so that the refusal below comes from the name, not from an absent file.
    ASSERT_TRUE(QImage(2, 2, QImage::Format_RGB32).save(odd, "PNG"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(odd)});
    EXPECT_EQ(ImagePaste::promptText(data, dir.path()), std::nullopt);
}

}  // namespace
}  // namespace app

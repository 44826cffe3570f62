#include "app/qt/shell/app_resources.h"

#include <QFile>
#include <QImageReader>

#include "app/core/shell/orvane_resources.h"

// Outside any namespace, as the resource compiler names it.
static void initImages() { Q_INIT_RESOURCE(orvane_images); }

namespace app {
namespace {

QIcon builtIn(const std::string& name) {
    static const bool initialised = (initImages(), true);
    (void)initialised;
    for (const char* extension : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/orvane/") + QString::fromStdString(name) + QLatin1String(extension);
        if (QFile::exists(path)) return QIcon(path);
    }
    return QIcon();
}

}  // namespace

QIcon resourceImage(const std::string& name, const std::optional<std::string>& subdirectory) {
    if (!subdirectory) {
        if (QIcon icon = builtIn(name); !icon.isNull()) return icon;
    }
    for (const char* extension : {"png", "icns", "svg"}) {
        const auto file = OrvaneResources::url(name, extension, subdirectory);
        if (!file) continue;
        const QString path = QString::fromStdString(file->string());
        // A file that does not read as an image gives nothing, not an empty icon.
        if (!QImageReader(path).canRead()) continue;
        return QIcon(path);
    }
    return QIcon();
}

QIcon appIcon() { return QIcon::fromTheme(QStringLiteral("orvane"), resourceImage("orvane")); }

QIcon orvaneStar() {
    static const QIcon star = resourceImage("orvane-star");
    return star;
}

}  // namespace app

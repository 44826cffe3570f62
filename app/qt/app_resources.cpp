#include "app/qt/app_resources.h"

#include <QFile>

// Outside any namespace, as the resource compiler names it.
static void initImages() { Q_INIT_RESOURCE(orvane_images); }

namespace app {
namespace {

QIcon builtIn(const QString& path) {
    static const bool initialised = (initImages(), true);
    (void)initialised;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace

QIcon appIcon() { return QIcon::fromTheme(QStringLiteral("orvane"), builtIn(QStringLiteral(":/orvane/orvane.svg"))); }

QIcon orvaneStar() {
    static const QIcon star = builtIn(QStringLiteral(":/orvane/orvane-star.svg"));
    return star;
}

}  // namespace app

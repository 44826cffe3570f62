#include "app/qt/agents/launcher_badge.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace app {

void LauncherBadge::setCount(int count) {
    if (shown_ == count || !bus_.isConnected()) return;
    shown_ = count;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/org/orvane/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QStringLiteral("application://orvane.desktop") << properties;
    bus_.send(update);
}

}  // namespace app

// orvane-preview: the app's web previews in a process of their own, so that
// the web engine's threads end with the last preview instead of staying in
// the app for the rest of its life. Each page lies in a window made a child
// of the app's window (X11), which places, shows and hides it and sends it
// the keys meant for it; this side reports when a page shows its content,
// what a page pastes, and a renderer that stopped. The link to the app is
// descriptor 3; the helper ends when the link closes or the app dies.
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>

#include <xcb/xcb.h>

#include "app/qt/preview/web/helper_channel.h"
#include "app/qt/preview/web/preview_web_view.h"

namespace {

constexpr int kLinkDescriptor = 3;
// How long a ready page's loading line waits for the page's next frame.
constexpr std::chrono::milliseconds kLastFrameWait{200};

// Key events are the app's to route: they reach a page only as the app sends
// them, never straight from the server because the pointer rests here.
void ignoreKeysOf(QWidget* widget) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(widget->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes) return;
    const uint32_t mask = attributes->your_event_mask &
                          ~uint32_t(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    std::free(attributes);
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

QColor colourOf(const QJsonValue& value, QColor fallback) {
    const QColor colour(value.toString());
    return colour.isValid() ? colour : fallback;
}

// One page with the loading line over it, on the card's colour (pages are
// transparent, as they are over the card in the app).
class Shown : public QWidget {
  public:
    Shown(app::HelperChannel& link, int id, const QJsonObject& open) : link_(link), id_(id) {
        setAutoFillBackground(true);
        setBackground(colourOf(open.value("background"), Qt::white));
        auto* stack = new QStackedLayout(this);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
        std::optional<app::AppPage> page;
        if (open.contains("shell"))
            page = app::AppPage{open.value("shell").toString().toUtf8(),
                                open.value("body").toString()};
        app::PreviewWebView::Paste paste;
        if (open.value("paste").toBool())
            paste = [this](const std::string& text) {
                link_.send(
                    {{"type", "paste"}, {"view", id_}, {"text", QString::fromStdString(text)}});
            };
        view_ = new app::PreviewWebView(
            open.value("folder").toString().toStdString(), std::move(page),
            open.value("file").toString().toStdString(), std::move(paste), this);
        line_ = new QLabel(QStringLiteral("Loading\u2026"), this);
        line_->setTextFormat(Qt::PlainText);
        line_->setAlignment(Qt::AlignCenter);
        line_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = line_->palette();
        pal.setColor(QPalette::WindowText, colourOf(open.value("soft"), Qt::gray));
        line_->setPalette(pal);
        stack->addWidget(view_);
        stack->addWidget(line_);
        stack->setCurrentWidget(line_);
        connect(view_, &app::PreviewWebView::ready, this, [this] {
            // The line goes with the page's next frame, so that no empty
            // card shows between the two; a page that drew all it has
            // already gets no next frame, and the line goes soon anyway.
            if (QWidget* drawn = view_->focusProxy()) drawn->installEventFilter(this);
            QTimer::singleShot(kLastFrameWait, line_, &QWidget::hide);
            link_.send({{"type", "ready"}, {"view", id_}});
        });
        connect(view_->page(), &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    if (status != QWebEnginePage::NormalTerminationStatus)
                        link_.send({{"type", "stopped"}, {"view", id_}});
                });
        winId();
        windowHandle()->setParent(QWindow::fromWinId(WId(open.value("parent").toInteger())));
        windowHandle()->installEventFilter(this);
        setGeometry(open.value("x").toInt(), open.value("y").toInt(), open.value("width").toInt(1),
                    open.value("height").toInt(1));
        show();
        ignoreKeysOf(this);
        link_.send({{"type", "window"}, {"view", id_}, {"window", qint64(winId())}});
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == windowHandle()) {
            if (event->type() == QEvent::Expose) showPage(windowHandle()->isExposed());
            return QWidget::eventFilter(watched, event);
        }
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(line_, &QWidget::hide, Qt::QueuedConnection);
        }
        return QWidget::eventFilter(watched, event);
    }

    void setBackground(const QColor& colour) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, colour);
        setPalette(pal);
    }

  private:
    // A page whose window the app took off the screen (its workspace is not
    // shown, or a still of it stands under an overlay) is hidden and frozen:
    // its scripts and animations do no work until it shows again.
    void showPage(bool on) {
        QWebEnginePage* page = view_->page();
        if (on == page->isVisible()) return;
        if (on) {
            page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
            page->setVisible(true);
        } else {
            page->setVisible(false);
            page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
        }
    }

    app::HelperChannel& link_;
    int id_;
    app::PreviewWebView* view_ = nullptr;
    QLabel* line_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // Ends with the app, however the app ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    app::preparePreviewWebViews();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    app::HelperChannel link(kLinkDescriptor);
    if (!link.open()) return 1;
    std::map<int, Shown*> shown;
    // The app closed the link or died: nothing here is worth keeping, and the
    // web engine's orderly shutdown can outlast the person's patience (its
    // helper processes end when this one does).
    QObject::connect(&link, &app::HelperChannel::closed, &application, [] { std::_Exit(0); });
    QObject::connect(
        &link, &app::HelperChannel::received, &application, [&](const QJsonObject& message) {
            const QString type = message.value("type").toString();
            const int id = message.value("view").toInt();
            const auto it = shown.find(id);
            if (type == QLatin1String("open") && it == shown.end()) {
                shown[id] = new Shown(link, id, message);
            } else if (type == QLatin1String("close") && it != shown.end()) {
                delete it->second;
                shown.erase(it);
            } else if (type == QLatin1String("background") && it != shown.end()) {
                it->second->setBackground(colourOf(message.value("background"), Qt::white));
            }
        });
    return application.exec();
}

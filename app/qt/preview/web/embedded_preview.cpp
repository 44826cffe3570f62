/*
 * Shows a web page drawn by a separate helper inside a Qt widget on X11, by placing the helper's
 * native window over the widget's area. The first time the widget is visible with a size, it sends
 * a request and gets an id; the helper later answers with its window, and only then can geometry,
 * focus and keys be passed on. Qt events and helper messages both lead back to one placement step,
 * which maps, moves or unmaps that window from the current state. Focus travels as XEmbed client
 * messages in both directions, while keys are sent on as synthetic X events.
 */
#include "app/qt/preview/web/embedded_preview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "app/core/preview/prompt_text.h"
#include "app/qt/preview/web/preview_helper.h"

namespace app {

namespace {

// XEmbed's messages, numbered as the protocol numbers them.
enum XEmbed : long {
    kEmbeddedNotify = 0,
    kRequestFocus = 3,
    kFocusIn = 4,
    kFocusOut = 5,
};
enum XEmbedFocus : long { kFocusCurrent = 0, kFocusFirst = 1, kFocusLast = 2 };

// Null when the application does not run on X11, so callers test the result before using it.
xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Looked up once, with a round trip to the X server, and kept for the life of the process,
// including a failed lookup. The length passed leaves out the terminating zero: 8 - 1 = 7 for
// "_XEMBED".
xcb_atom_t xembedAtom() {
    static const xcb_atom_t atom = [] {
        xcb_connection_t* c = connection();
        if (!c) return xcb_atom_t(XCB_ATOM_NONE);
        constexpr char kName[] = "_XEMBED";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }();
    return atom;
}

QString colourText(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

}  // namespace

EmbeddedPreview::EmbeddedPreview(const std::string& folder, std::optional<AppPage> page,
                                 const std::string& file, PreviewWebView::Paste paste,
                                 const QColor& soft, QWidget* parent)
    : QWidget(parent), paste_(std::move(paste)) {
    // Strong focus lets both Tab and a click give this widget the keyboard, which it then hands to
    // the page.
    setFocusPolicy(Qt::StrongFocus);
    // The request is only prepared here; parent window, position and background are added when it
    // is sent. The paste entry tests the member, since the parameter has already been moved from.
    request_ = {{"folder", QString::fromStdString(folder)},
                {"file", QString::fromStdString(file)},
                {"paste", bool(paste_)},
                {"soft", colourText(soft)}};
    if (page) {
        request_.insert("shell", QString::fromUtf8(page->shell));
        request_.insert("body", page->body);
    }
    // Focus requests from the page arrive as X client messages to the top-level window, which Qt
    // does not deliver as widget events.
    qApp->installNativeEventFilter(this);
    // The helper is shared, so its signal carries messages for other ids too; each preview picks
    // out its own.
    connect(&PreviewHelper::shared(), &PreviewHelper::message, this,
            [this](int id, const QJsonObject& message) {
                if (id == id_) received(message);
            });
    watchAncestors();
}

EmbeddedPreview::~EmbeddedPreview() {
    qApp->removeNativeEventFilter(this);
    if (id_) PreviewHelper::shared().close(id_);
}

bool EmbeddedPreview::possibleIn(const QWidget* window) {
    return PreviewHelper::usable() && !window->testAttribute(Qt::WA_TranslucentBackground);
}

// A native window does not follow Qt's layout by itself: moving or hiding an ancestor changes
// where the page belongs without this widget getting a move of its own. Installing the filter
// again on the same object does not make it run twice.
void EmbeddedPreview::watchAncestors() {
    for (QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        w->installEventFilter(this);
}

bool EmbeddedPreview::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        case QEvent::Show:
            // The widgets below the one shown are marked visible after its event.
            QMetaObject::invokeMethod(this, &EmbeddedPreview::place, Qt::QueuedConnection);
            break;
        case QEvent::Hide:
            // Clearing the flag makes the next placement map the window again.
            if (mapped_ && client_) {
                xcb_unmap_window(connection(), client_);
                xcb_flush(connection());
                mapped_ = false;
            }
            break;
        case QEvent::WinIdChange:
            // The helper's window was opened under the recorded top-level id, so a new id for the
            // window means that parent no longer holds.
            if (watched == window() && toplevel_ && toplevel_ != window()->winId()) emit lost();
            break;
        case QEvent::ParentChange:
            watchAncestors();
            place();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the helper's window in line with the widget and can be called at any time. Without an id
// it opens the preview, once; with an id but no window yet it does nothing, and the arrival of the
// window calls it again.
void EmbeddedPreview::place() {
    xcb_connection_t* c = connection();
    if (!c) return;
    const bool visible = isVisible() && width() > 0 && height() > 0;
    // The helper's window is a child of the top-level window, so the position is taken relative to
    // that and not to the direct parent.
    const QRect where(mapTo(window(), QPoint(0, 0)), size());
    if (!id_) {
        // Opened where it is first shown, so that the helper's window never
        // shows anywhere else.
        if (!visible) return;
        toplevel_ = quint32(window()->winId());
        background_ = backgroundHere();
        request_.insert("background", colourText(background_));
        request_.insert("parent", qint64(toplevel_));
        request_.insert("x", where.x());
        request_.insert("y", where.y());
        request_.insert("width", where.width());
        request_.insert("height", where.height());
        id_ = PreviewHelper::shared().open(this, std::move(request_));
        request_ = {};
        return;
    }
    if (!client_) return;
    if (visible && shown_) {
        // X works in device pixels and Qt in logical ones: at a scale of 1.5, x = 10 becomes 15.
        // The values must stand in the order of the mask's bits, with the stacking mode last.
        const qreal scale = devicePixelRatioF();
        const uint32_t values[] = {uint32_t(qRound(where.x() * scale)),
                                   uint32_t(qRound(where.y() * scale)),
                                   uint32_t(qRound(where.width() * scale)),
                                   uint32_t(qRound(where.height() * scale)), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, client_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        if (!mapped_) xcb_map_window(c, client_);
        mapped_ = true;
    } else if (mapped_) {
        xcb_unmap_window(c, client_);
        mapped_ = false;
    }
    xcb_flush(c);
}

// Handles one message from the helper; a type not listed here is ignored.
void EmbeddedPreview::received(const QJsonObject& message) {
    const QString type = message.value("type").toString();
    if (type == QLatin1String("window")) {
        // Must be set before the calls below, which do nothing while it is zero.
        client_ = quint32(message.value("window").toInteger());
        // The helper maps its window itself.
        mapped_ = true;
        xembed(kEmbeddedNotify, 0, long(toplevel_));
        // Focus gained before the window existed was never passed on, so it is sent now.
        if (hasFocus()) xembed(kFocusIn, kFocusCurrent);
        // The widget may have moved, been hidden or been replaced by a still since the request;
        // this corrects the position or unmaps the window.
        place();
    } else if (type == QLatin1String("ready")) {
        emit ready();
    } else if (type == QLatin1String("stopped")) {
        emit stopped();
    } else if (type == QLatin1String("paste")) {
        // Held to the same line as in the helper: what crosses the link is
        // not trusted further than a page.
        if (!paste_) return;
        if (auto text = promptText(message.value("text").toString().toStdString())) paste_(*text);
    }
}

// Sends one XEmbed message, laid out as time, message, detail, data1, data2. It is flushed at
// once, as xcb otherwise keeps it in its buffer.
void EmbeddedPreview::xembed(long message, long detail, long data1) {
    xcb_connection_t* c = connection();
    if (!c || !client_) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = client_;
    event.type = xembedAtom();
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = uint32_t(message);
    event.data.data32[2] = uint32_t(detail);
    event.data.data32[3] = uint32_t(data1);
    event.data.data32[4] = 0;
    xcb_send_event(c, 0, client_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

bool EmbeddedPreview::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !client_) return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off: 161 & 0x7f = 33, a client
    // message.
    if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* event = static_cast<const xcb_client_message_event_t*>(message);
    if (event->window != toplevel_ || event->type != xembedAtom() || event->format != 32)
        return false;
    // A page asks for the keyboard when it is clicked; the page going away
    // beside the one shown leaves the request to that one.
    if (event->data.data32[1] != uint32_t(kRequestFocus) || !isVisible()) return false;
    // Taking Qt focus leads to focusInEvent, which answers the page with the focus message.
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    return true;
}

void EmbeddedPreview::focusInEvent(QFocusEvent* event) {
    // Tabbing in starts at the page's first element and back-tabbing at its last; other reasons
    // keep the page's current one.
    const long detail = event->reason() == Qt::TabFocusReason       ? kFocusFirst
                        : event->reason() == Qt::BacktabFocusReason ? kFocusLast
                                                                    : kFocusCurrent;
    xembed(kFocusIn, detail);
}

void EmbeddedPreview::focusOutEvent(QFocusEvent*) {
    xembed(kFocusOut);
}

bool EmbeddedPreview::event(QEvent* event) {
    // Every key that reaches this widget (the window's shortcuts had their
    // turn) is the page's, Tab included.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && client_) {
        // Returning before QWidget::event keeps Tab from moving the focus to the next Qt widget.
        forwardKey(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void EmbeddedPreview::forwardKey(const QKeyEvent* key) {
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_key_press_event_t event{};
    event.response_type = key->type() == QEvent::KeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    // On X11 the native scan code is the X keycode, so the page can apply its own keyboard layout
    // to it, with the native modifiers as state.
    event.detail = xcb_keycode_t(key->nativeScanCode());
    event.time = xcb_timestamp_t(key->timestamp());
    event.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    event.event = client_;
    event.child = XCB_WINDOW_NONE;
    event.state = uint16_t(key->nativeModifiers());
    event.same_screen = 1;
    xcb_send_event(c, 0, client_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Swaps the live page for a picture of it, or back, so that Qt widgets can be drawn over its area,
// where a native window would cover them.
void EmbeddedPreview::setStill(bool on) {
    if (on == !shown_) return;
    if (on && mapped_ && client_) {
        // What the page shows now, read back from the screen.
        const QPoint at = mapTo(window(), QPoint(0, 0));
        if (QScreen* s = screen())
            still_ = s->grabWindow(toplevel_, at.x(), at.y(), width(), height()).toImage();
    } else {
        still_ = QImage();
    }
    // Changed only after the grab: placement unmaps the window once this is false, and the page
    // would be gone from the screen.
    shown_ = !on;
    place();
    update();
}

QColor EmbeddedPreview::backgroundHere() const {
    // One pixel under this widget's corner as the widgets below it draw it,
    // each without its children: no overlay, no loading line, no still.
    std::vector<const QWidget*> below;
    for (const QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        below.push_back(w);
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::white);
    const QScopedValueRollback<bool> reading(const_cast<EmbeddedPreview*>(this)->reading_, true);
    // The list runs from the parent up to the window, so it is painted backwards: the window
    // first, nearer widgets over it. Where none of them paints, the white fill remains.
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        const QPoint at = mapTo(*it, QPoint(0, 0));
        const_cast<QWidget*>(*it)->render(&pixel, QPoint(), QRegion(at.x(), at.y(), 1, 1), {});
    }
    return QColor(pixel.pixel(0, 0));
}

// Tells the helper about a new background only when the colour differs from the last one sent;
// while hidden it does nothing.
void EmbeddedPreview::followBackground() {
    if (!id_ || !isVisible()) return;
    const QColor colour = backgroundHere();
    if (colour == background_) return;
    background_ = colour;
    if (id_)
        PreviewHelper::shared().send(id_,
                                     {{"type", "background"}, {"background", colourText(colour)}});
}

void EmbeddedPreview::paintEvent(QPaintEvent*) {
    if (still_.isNull()) return;
    QPainter p(this);
    // Drawn to the widget's full rectangle, so a still taken in device pixels or before a resize
    // is scaled to fit.
    p.drawImage(rect(), still_);
}

}  // namespace app

// A web preview shown by the helper program (orvane-preview) in a window of
// its own, made a child of this window's X11 window and kept over this
// widget: placed, shown and hidden with it, given the keyboard focus with
// it (the XEmbed messages), and sent the keys that reach it after the
// window's shortcuts. While an overlay of the window lies over the panel,
// this widget shows a still of the page in its place, so that the overlay
// and its shade draw over the page as they do over any widget.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QJsonObject>
#include <QWidget>

#include <optional>
#include <string>

#include "app/qt/preview/web/preview_web_view.h"

namespace app {

class EmbeddedPreview : public QWidget, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // As PreviewWebView's; `soft` is the loading line's colour.
    EmbeddedPreview(const std::string& folder, std::optional<AppPage> page, const std::string& file,
                    PreviewWebView::Paste paste, const QColor& soft, QWidget* parent);
    ~EmbeddedPreview() override;

    // Whether this window can hold an embedded preview: on X11, with the
    // helper program found, and an opaque window (a translucent one would
    // show the page's own background instead of the window's).
    static bool possibleIn(const QWidget* window);

    // Shows a still of the page instead of the page while `on`.
    void setStill(bool on);
    // Pages are transparent over the card; the helper paints what lies
    // under this widget, read from the window, and is told when it changed.
    void followBackground();
    // Whether the widgets below it are drawn now for followBackground().
    bool readingBackground() const { return reading_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  signals:
    void ready();
    // The page, or the helper showing it, stopped.
    void stopped();
    // The window's X11 window was made anew, and the page with the old one.
    void lost();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void received(const QJsonObject& message);
    void watchAncestors();
    // Puts the helper's window where this widget is, or takes it away.
    void place();
    void xembed(long message, long detail = 0, long data1 = 0);
    void forwardKey(const class QKeyEvent* key);
    QColor backgroundHere() const;

    PreviewWebView::Paste paste_;
    // What opens the page, sent once this widget first shows.
    QJsonObject request_;
    int id_ = 0;
    quint32 client_ = 0;    // the helper's window, once it reported it
    quint32 toplevel_ = 0;  // this window's, its parent
    bool mapped_ = false;
    bool shown_ = true;  // not replaced by a still
    QImage still_;
    QColor background_;
    bool reading_ = false;
};

}  // namespace app

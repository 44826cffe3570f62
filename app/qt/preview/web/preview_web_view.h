// The offline web view of a file preview. Its off-the-record profile sees
// one folder, served under the "orvane-preview" scheme (symbolic links
// resolved and kept inside it) together with the page the app built and the
// app's own scripts; every other load (file:, http(s), ws, any scheme) is
// refused before it starts, and only the app's own loads navigate. A page
// may paste one line into its pane through "orvane" only right after the
// person clicked or typed in it.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <functional>
#include <optional>
#include <string>

namespace app {

inline constexpr char kPreviewScheme[] = "orvane-preview";

// A page the app built: a small shell served under the scheme, and its body,
// handed over whole through the web channel and put into the shell's
// element "content" (a large body is slow through the scheme's reply).
struct AppPage {
    QByteArray shell;
    QString body;
};

// Registers the scheme; before the QApplication is made.
void registerPreviewScheme();

// Everything a process does before its QApplication to show these views:
// their resources, the scheme, the renderer they draw with, and the web
// engine's reports kept out of the terminal.
void preparePreviewWebViews();

class PreviewWebView : public QWebEngineView {
    Q_OBJECT
  public:
    using Paste = std::function<void(const std::string& text)>;
    // `folder`: what the page may load. `page`: the app's own page (a
    // Markdown or text preview), none to show `file` from the folder.
    PreviewWebView(const std::string& folder, std::optional<AppPage> page, const std::string& file,
                   Paste paste, QWidget* parent = nullptr);
    ~PreviewWebView() override;

    // Requests the interceptor refused so far.
    int blockedRequests() const;

  signals:
    // The page shows its content: the app's page has its body in place, or
    // the file's page finished loading (or failed to).
    void ready();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Parts;
    Parts* parts_;
};

}  // namespace app

#include "app/qt/preview/web/preview_web_view.h"

#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QQuickWindow>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <atomic>
#include <chrono>

#include "app/core/preview/prompt_text.h"
#include "app/qt/preview/web/web_engine_reports.h"

namespace app {

namespace {

constexpr char kHost[] = "preview";
// Paths of the app's own resources inside the scheme; a folder entry of
// the same name is not reachable.
constexpr char kAssets[] = "/.orvane-assets/";
constexpr char kPagePath[] = "/.orvane-page.html";
// Files the page loads from its folder are read whole; larger ones fail.
constexpr qint64 kMaxServedBytes = 64 << 20;
// How long after a click or key press a page's paste counts as the person's.
constexpr std::chrono::seconds kGestureWindow{2};

class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        const bool own = scheme == QLatin1String(kPreviewScheme) &&
                         info.requestUrl().host() == QLatin1String(kHost);
        if (own || scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
            scheme == QLatin1String("blob"))
            return;
        info.block(true);
        ++blocked;
    }
    std::atomic<int> blocked{0};
};

class FolderSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    FolderSchemeHandler(const std::string& folder, std::optional<QByteArray> page, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent),
          root_(QFileInfo(QString::fromStdString(folder)).canonicalFilePath()),
          page_(std::move(page)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String(kHost) || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path = url.path(QUrl::FullyDecoded);
        if (page_ && path == QLatin1String(kPagePath))
            return reply(job, *page_, "text/html;charset=utf-8");
        if (path.startsWith(QLatin1String(kAssets))) {
            QFile asset(QStringLiteral(":/web/") + path.mid(int(qstrlen(kAssets))));
            if (path.contains(QLatin1String("..")) || !asset.open(QIODevice::ReadOnly))
                return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return reply(job, asset.readAll(), mimeOf(asset.fileName()));
        }
        // A file of the folder: resolved through every link, and still inside.
        if (root_.isEmpty()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        const QFileInfo info(QDir(root_).filePath(path.mid(1)));
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || !(real.startsWith(root_ + QLatin1Char('/'))) ||
            !QFileInfo(real).isFile() || QFileInfo(real).size() > kMaxServedBytes)
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return job->fail(QWebEngineUrlRequestJob::RequestDenied);
        reply(job, file.read(kMaxServedBytes), mimeOf(real));
    }

  private:
    static QByteArray mimeOf(const QString& name) {
        static const QMimeDatabase database;
        return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toUtf8();
    }
    static void reply(QWebEngineUrlRequestJob* job, QByteArray data, const QByteArray& mime) {
        auto* buffer = new QBuffer(job);
        buffer->setData(std::move(data));
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }

    QString root_;
    std::optional<QByteArray> page_;
};

// Only loads the app starts, to its own scheme; clicks, form submissions,
// reloads and history steps are cancelled, and no window is opened.
class PreviewPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type,
                                 bool /*isMainFrame*/) override {
        if (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data"))
            return type == NavigationTypeOther;
        if (url.scheme() != QLatin1String(kPreviewScheme) || url.host() != QLatin1String(kHost))
            return false;
        return type == NavigationTypeTyped || type == NavigationTypeOther;
    }
};

// What a page's script reaches as "orvane".
class PasteBridge : public QObject {
    Q_OBJECT
  public:
    explicit PasteBridge(PreviewWebView::Paste paste, QObject* parent)
        : QObject(parent), paste_(std::move(paste)) {}
    void gesture() { gestureAt_ = std::chrono::steady_clock::now(); }

    Q_INVOKABLE void post(const QVariant& body) {
        if (!paste_ || body.typeId() != QMetaType::QString) return;
        if (!gestureAt_ || std::chrono::steady_clock::now() - *gestureAt_ > kGestureWindow) return;
        gestureAt_.reset();  // one paste per gesture
        if (auto text = promptText(body.toString().toStdString())) paste_(*text);
    }

  private:
    PreviewWebView::Paste paste_;
    std::optional<std::chrono::steady_clock::time_point> gestureAt_;
};

// The body of a page the app built, read once by the shell, which says
// when it is in place.
class PageBody : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString body READ body CONSTANT)
  public:
    PageBody(QString body, std::function<void()> placed, QObject* parent)
        : QObject(parent), body_(std::move(body)), placed_(std::move(placed)) {}
    QString body() const { return body_; }
    Q_INVOKABLE void placed() {
        // Read once: the page's copy is all that is needed from here on.
        body_.clear();
        body_.squeeze();
        if (placed_) placed_();
    }

  private:
    QString body_;
    std::function<void()> placed_;
};

// Puts the body into the shell's "content" and tells the page's script
// ("orvane-body" on the document). Runs in the app's own script world: the
// page never reaches the channel. Assigned as HTML, which runs no script.
constexpr char kBodyScript[] = R"JS(
(function () {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var body = channel.objects.page.body;
    var place = function () {
      performance.mark('orvane-body-start');
      document.getElementById('content').innerHTML = body;
      performance.mark('orvane-body-end');
      document.documentElement.dataset.body = 'ready';
      document.dispatchEvent(new Event('orvane-body'));
      requestAnimationFrame(function () { channel.objects.page.placed(); });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', place);
    else place();
  });
})();
)JS";

// The page's side of "orvane", under the name pages already use.
constexpr char kBridgeScript[] = R"JS(
(function () {
  var target = null, pending = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.orvane;
    pending.forEach(function (b) { target.post(b); });
    pending = [];
  });
  var handler = { postMessage: function (body) { if (target) target.post(body); else pending.push(body); } };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = { orvane: handler };
})();
)JS";

}  // namespace

struct PreviewWebView::Parts {
    QWebEngineProfile* profile = nullptr;
    OfflineInterceptor* interceptor = nullptr;
    PasteBridge* bridge = nullptr;
    QPointer<QWidget> watched;
};

}  // namespace app

// A static library's resources are linked in only when initialised by name,
// outside any namespace.
static void initPreviewResources() {
    Q_INIT_RESOURCE(preview_web);
}

namespace app {

void preparePreviewWebViews() {
    quietWebEngineReports();
    initPreviewResources();
    registerPreviewScheme();
    // Web views draw with Qt Quick's software renderer. With a GPU one, the
    // first web view turns the whole window over to composing through
    // OpenGL for the rest of its life: every later repaint (a caret blink)
    // then costs a composite of the full window, long after the preview
    // closed. The person's own choice of backend stands.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void registerPreviewScheme() {
    QWebEngineUrlScheme scheme(kPreviewScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, and CORS-capable so that a page's fetch() of its own files works.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PreviewWebView::PreviewWebView(const std::string& folder, std::optional<AppPage> page,
                               const std::string& file, Paste paste, QWidget* parent)
    : QWebEngineView(parent), parts_(new Parts) {
    const bool appPage = page.has_value();
    // No storage name: off the record, nothing written to disk.
    parts_->profile = new QWebEngineProfile(this);
    parts_->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    parts_->profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    parts_->interceptor = new OfflineInterceptor(parts_->profile);
    parts_->profile->setUrlRequestInterceptor(parts_->interceptor);
    parts_->profile->installUrlSchemeHandler(
        kPreviewScheme,
        new FolderSchemeHandler(folder, page ? std::optional(page->shell) : std::nullopt,
                                parts_->profile));
    QWebEngineSettings* s = parts_->profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    auto* webPage = new PreviewPage(parts_->profile, this);
    webPage->setBackgroundColor(Qt::transparent);
    QFile channelFile(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString channelScript = channelFile.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(channelFile.readAll())
                                      : QString();
    if (appPage) {
        auto* channel = new QWebChannel(webPage);
        channel->registerObject(QStringLiteral("page"),
                                new PageBody(std::move(page->body), [this] { emit ready(); }, channel));
        webPage->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
        QWebEngineScript script;
        script.setName(QStringLiteral("orvane-body"));
        script.setSourceCode(channelScript + QString::fromUtf8(kBodyScript));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        webPage->scripts().insert(script);
    } else {
        parts_->bridge = new PasteBridge(std::move(paste), this);
        auto* channel = new QWebChannel(webPage);
        channel->registerObject(QStringLiteral("orvane"), parts_->bridge);
        webPage->setWebChannel(channel);
        if (!channelScript.isEmpty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("orvane-bridge"));
            script.setSourceCode(channelScript + QString::fromUtf8(kBridgeScript));
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            webPage->scripts().insert(script);
        }
    }
    setPage(webPage);
    setContextMenuPolicy(Qt::NoContextMenu);
    const auto watchInput = [this] {
        QWidget* proxy = focusProxy();
        if (proxy && proxy != parts_->watched) {
            proxy->installEventFilter(this);
            parts_->watched = proxy;
        }
    };
    connect(this, &QWebEngineView::loadStarted, this, watchInput);
    connect(this, &QWebEngineView::loadFinished, this, watchInput);
    // The app's page is ready once its body is in; a shell that did not
    // load never will be.
    connect(this, &QWebEngineView::loadFinished, this, [this, appPage](bool ok) {
        if (!appPage || !ok) emit ready();
    });
    QUrl url;
    url.setScheme(QString::fromLatin1(kPreviewScheme));
    url.setHost(QString::fromLatin1(kHost));
    url.setPath(appPage ? QString::fromLatin1(kPagePath)
                        : QLatin1Char('/') + QString::fromStdString(file));
    load(url);
}

PreviewWebView::~PreviewWebView() {
    // The input widget may outlive this view's own part of the teardown.
    if (parts_->watched) parts_->watched->removeEventFilter(this);
    // The page goes before its profile.
    delete page();
    delete parts_;
}

int PreviewWebView::blockedRequests() const {
    return parts_->interceptor->blocked;
}

bool PreviewWebView::eventFilter(QObject* watched, QEvent* event) {
    if (parts_->bridge && watched == parts_->watched &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        parts_->bridge->gesture();
    return QWebEngineView::eventFilter(watched, event);
}

}  // namespace app

#include "preview_web_view.moc"

/*
 * Shows a workspace's current preview as a card: a header over a picture, a web page, plain text
 * or a "cannot preview" notice. Workspace signals lead to refresh(), which leaves the shown parts
 * alone, brings back parts built earlier, or has rebuild() make new ones. Pages go through
 * showPage(), straight away for text and HTML files, and after a pass on a worker thread for
 * Markdown. The shown id, the look key and the loading box are the shared state that tells a late
 * result or signal whether it still concerns what is on screen. Parts are hidden at once but
 * deleted later, since their own signals can lead to their removal.
 */
#include "app/qt/preview/web/file_preview_pane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTextDocument>
#include <QWebEnginePage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <filesystem>

#include "app/core/preview/markdown_html.h"
#include "app/core/config/regular_file.h"
#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/widgets/elided_label.h"
#include "app/qt/widgets/no_key_focus.h"
#include "app/qt/preview/file_preview_loader.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/preview/web/embedded_preview.h"
#include "app/qt/preview/web/preview_helper.h"
#include "app/qt/preview/web/preview_web_view.h"
#include "app/qt/preview/web/web_engine_check.h"
#include "app/qt/preview/preview_panel_factory.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {

namespace {

constexpr int kHeaderHeight = 44;

// A picture scaled to fit, aspect kept, small ones scaled up.
class FittedImage : public QWidget {
  public:
    FittedImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // rebuild() passes a null image when the preview's image is not a QtPreviewImage; the
        // panel's content then stays blank.
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 400x200 picture in a 300x300 widget becomes 300x150, and the line below puts it at (0,
        // 75).
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                           fitted);
        p.drawImage(target, image_);
    }

  private:
    QImage image_;
};

// The symbol of a file that cannot be shown: a page with a folded corner,
// drawn rather than taken from a font, since the fonts at hand have no such
// glyph.
class DocumentSymbol : public QWidget {
  public:
    DocumentSymbol(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(44, 52); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the pen, which is 2.2 wide and reaches 1.1 to each side of the
        // path. Of the fixed 44x52 widget, a page of 34x46 is left, with a fold of about 11.6.
        const QRectF page = QRectF(rect()).adjusted(5, 3, -5, -3);
        const double fold = page.width() * 0.34;
        QPainterPath outline;
        // Clockwise from the top left. Three corners are rounded by 3; the top right one is cut
        // off slantwise, where the fold goes. The last curve ends on the starting point, so the
        // path needs no closing.
        outline.moveTo(page.left() + 3, page.top());
        outline.lineTo(page.right() - fold, page.top());
        outline.lineTo(page.right(), page.top() + fold);
        outline.lineTo(page.right(), page.bottom() - 3);
        outline.quadTo(page.right(), page.bottom(), page.right() - 3, page.bottom());
        outline.lineTo(page.left() + 3, page.bottom());
        outline.quadTo(page.left(), page.bottom(), page.left(), page.bottom() - 3);
        outline.lineTo(page.left(), page.top() + 3);
        outline.quadTo(page.left(), page.top(), page.left() + 3, page.top());
        // The fold's two inner edges, from the top edge down and then right to the outline. It is
        // a path of its own, so that its ends meet the outline without a line drawn back to its
        // start.
        QPainterPath corner;
        corner.moveTo(page.right() - fold, page.top());
        corner.lineTo(page.right() - fold, page.top() + fold - 2);
        corner.quadTo(page.right() - fold, page.top() + fold, page.right() - fold + 2, page.top() + fold);
        corner.lineTo(page.right(), page.top() + fold);
        QPen pen(colour_, 2.2);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawPath(outline);
        p.drawPath(corner);
    }

  private:
    QColor colour_;
};

// A header line that takes the width the header leaves it, cut where that
// is too narrow: the name at its end, the path in its middle.
ElidedLabel* headerLine(const QString& text, Qt::TextElideMode mode, QWidget* parent) {
    auto* line = new ElidedLabel(mode, parent);
    // With the width ignored, a long path cannot push the panel wider: the line takes what the
    // layout gives and is cut to it. The tooltip below still has the whole text.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->setFullText(text);
    line->setToolTip(text);
    return line;
}

// Paths, labels and messages come from outside the program's own text. Without the plain format
// QLabel would guess, and show a name such as "<b>x</b>" as bold markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The git status capsule: label, green "+added", red "−removed".
class GitBadge : public QWidget {
  public:
    GitBadge(const GitStatus& status, const QColor& ink, const QColor& soft, const QColor& added,
             const QColor& removed, const QColor& fill, QWidget* parent)
        : QWidget(parent), fill_(fill) {
        setObjectName("gitBadge");
        setToolTip(QStringLiteral("Git status of this file"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(6);
        // The label's exact text decides: only "Unchanged" is drawn in the soft colour, so that
        // word must match the one the status is given.
        const QColor fg = status.label == "Unchanged" ? soft : ink;
        QFont font = this->font();
        font.setPointSizeF(8.5);
        font.setWeight(QFont::Medium);
        // The colour is set in each label's own palette, since the parts of one badge differ in
        // colour while sharing the font.
        const auto add = [&](const QString& text, const QColor& colour) {
            QLabel* l = plainLabel(text, this);
            l->setFont(font);
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, colour);
            l->setPalette(pal);
            row->addWidget(l);
        };
        add(symbolGlyph("arrow.triangle.branch"), fg);
        add(QString::fromStdString(status.label), fg);
        // A count of zero is left out: 3 added and 0 removed shows "+3" alone.
        if (status.added > 0) add(QStringLiteral("+%1").arg(status.added), added);
        if (status.removed > 0)
            add(QStringLiteral("\u2212%1").arg(status.removed), removed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        // A radius of half the height makes both ends full half circles, whatever height the font
        // leads to.
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }

  private:
    QColor fill_;
};

// Alpha is dropped: the link blue (0x4a, 0x86, 0xe8) gives "#4a86e8". The result goes into the
// page's style sheet as it is.
QString cssColour(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// "Loading…" until a page is handed over and shows its content; the page
// lies under the line meanwhile, so that it loads and paints.
class LoadingBox : public QWidget {
  public:
    // StackAll keeps every widget of the stack visible; the default mode would hide the page under
    // the line until it was made current.
    LoadingBox(const QColor& soft, QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
        stack_->setStackingMode(QStackedLayout::StackAll);
        stack_->setContentsMargins(0, 0, 0, 0);
        line_ = plainLabel(QStringLiteral("Loading\u2026"), this);
        line_->setObjectName("previewLoading");
        line_->setAlignment(Qt::AlignCenter);
        // The line covers the whole box, so without this it would take the clicks meant for the
        // page beneath.
        line_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = line_->palette();
        pal.setColor(QPalette::WindowText, soft);
        line_->setPalette(pal);
        stack_->addWidget(line_);
    }
    // Whether a page was handed over (a Markdown page is made first).
    bool hasPage() const { return paged_; }
    // Takes either kind of page, EmbeddedPreview or PreviewWebView; all it needs from the type is
    // a ready() signal.
    template <typename Page>
    void setPage(Page* page) {
        paged_ = true;
        stack_->insertWidget(0, page);
        stack_->setCurrentWidget(line_);  // raised over the page
        // The line is deleted after the first ready(), while the connection lasts as long as the
        // page and the box. A later ready() finds the pointer null and does nothing.
        QPointer<QLabel> line = line_;
        connect(page, &Page::ready, this, [line] {
            if (!line) return;
            line->hide();
            line->deleteLater();
        });
    }

  private:
    QStackedLayout* stack_;
    QLabel* line_;
    bool paged_ = false;
};

}  // namespace

// Returns the skeleton and the body side by side: the body is not spliced into the HTML, whose
// content element is left empty. It uses no widget and no state of the pane, and must stay so,
// because the Markdown path calls it on a worker thread.
AppPage FilePreviewPane::pageHtml(const std::string& body, bool codeOnDark, const QString& ink,
                                  const QString& link) {
    QByteArray html;
    // The policy lets scripts come from the page's own origin only, so inline scripts in a
    // document do not run. Inline styles have to be allowed, since the style block below is one
    // itself.
    html +=
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self' data:; "
        "script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src "
        "'self' data:\">"
        "<link rel=\"stylesheet\" href=\"/.orvane-assets/katex/katex.min.css\">";
    html += codeOnDark
                ? "<link rel=\"stylesheet\" href=\"/.orvane-assets/highlight/github-dark.min.css\">"
                : "<link rel=\"stylesheet\" href=\"/.orvane-assets/highlight/github.min.css\">";
    // The ink and link strings land in the CSS unescaped, so they must be plain colours as
    // cssColour() makes them. The html background is transparent for the card to show through, and
    // the half-transparent greys work on dark and light cards alike.
    html +=
        "<style>html{background:transparent}body{margin:0;padding:0 6px;font:14px/1.5 'DejaVu "
        "Sans',sans-serif;"
        "color:" +
        ink.toUtf8() +
        ";overflow-wrap:break-word}"
        "h1,h2{border-bottom:1px solid rgba(127,127,127,.3);padding-bottom:.2em}"
        "table{border-collapse:collapse;margin:.6em 0}th,td{border:1px solid rgba(127,127,127,.45);"
        "padding:4px 10px}tr:nth-child(2n){background:rgba(127,127,127,.08)}"
        "pre{background:rgba(127,127,127,.1);padding:10px;border-radius:6px;overflow:auto}"
        "pre code.hljs{background:transparent;padding:0}"
        "code{font-family:'DejaVu Sans Mono',monospace;font-size:12.5px}"
        ":not(pre)>code{background:rgba(127,127,127,.14);padding:1px 4px;border-radius:4px}"
        "blockquote{margin:0;padding-left:12px;border-left:3px solid rgba(127,127,127,.4)}"
        "img{max-width:100%}.math.display{display:block;text-align:center;overflow-x:auto;padding:"
        "4px 0}"
        ".math.failed{font-family:monospace}pre.text{background:transparent;padding:0;white-space:"
        "pre}"
        "a{color:" +
        link.toUtf8() +
        "}"
        // The page's own scroll bar is as light or dark as the card it lies on.
        "::-webkit-scrollbar{width:10px;height:10px;background:transparent}"
        "::-webkit-scrollbar-thumb{background:rgba(127,127,127,.45);border-radius:5px;"
        "border:2px solid transparent;background-clip:padding-box}"
        "::-webkit-scrollbar-corner{background:transparent}";
    html += codeOnDark ? ":root{color-scheme:dark}" : ":root{color-scheme:light}";
    html += "</style></head><body><div id=\"content\"></div>";
    // Scripts come last in the body so that the content element exists when they run, and the two
    // libraries come before preview.js so that they are loaded by then.
    html +=
        "<script src=\"/.orvane-assets/katex/katex.min.js\"></script>"
        "<script src=\"/.orvane-assets/highlight/highlight.min.js\"></script>"
        "<script src=\"/.orvane-assets/preview.js\"></script></body></html>";
    return {html, QString::fromStdString(body)};
}

// Builds no parts yet: the panel stays empty until one of the signals below brings refresh()
// round.
FilePreviewPane::FilePreviewPane(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("preview");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(ws_.style().paneGap / 2) + 1, int(ws_.style().paneGap / 2) + 1,
                               int(ws_.style().paneGap / 2) + 1, int(ws_.style().paneGap / 2) + 1);
    column->setSpacing(0);
    // All five signals lead to the same slot. It compares the state itself, so none of them has to
    // say what changed, and extra calls cost little.
    connect(&ws_, &Workspace::previewsChanged, this, &FilePreviewPane::refresh);
    connect(&ws_, &Workspace::sessionIDChanged, this, &FilePreviewPane::refresh);
    connect(&ws_, &Workspace::flagsChanged, this, &FilePreviewPane::refresh);
    connect(&ws_, &Workspace::configChanged, this, &FilePreviewPane::refresh);
    connect(&ws_, &Workspace::windowSettingsChanged, this, &FilePreviewPane::refresh);
}

// Settles what the panel shows. The same id and look returns early; another id puts the old parts
// away and tries the kept ones; the same id in a new look goes straight to rebuild(), as the
// colours are fixed when the parts are made.
void FilePreviewPane::refresh() {
    // The window's overlays cover an embedded page only as a still: its own
    // window would lie over them.
    if (auto* embedded = shownEmbedded()) {
        embedded->setStill(overlaid());
        embedded->followBackground();
    }
    // Has to come before takeBack(), which does not check the look of what it finds: after this,
    // everything in kept_ belongs to an open preview and has the current look.
    forgetStale();
    const auto preview = ws_.preview();
    if (!preview) {
        // An empty id means that nothing is shown. Only the change from shown to not shown lets go
        // of the helper, so it stays while one preview replaces another.
        if (!shownId_.empty()) {
            putAway();
            helper_.reset();
        }
        return;
    }
    // The contents are not compared: new contents under the same id would not show until the look
    // changes too.
    if (preview->id == shownId_ && shownLook_ == lookKey()) return;
    if (preview->id != shownId_) {
        putAway();
        if (takeBack(preview->id)) return;
    }
    rebuild();
}

EmbeddedPreview* FilePreviewPane::shownEmbedded() const {
    // The search goes through all levels, because content_ is the padded wrapper and the page lies
    // inside the loading box within it. Null for pictures, plain text and pages shown in this
    // process.
    return content_ ? content_->findChild<EmbeddedPreview*>() : nullptr;
}

// Takes the shown preview off the panel, either into kept_ for a quick return or, through
// retire(), for good. Afterwards nothing counts as shown.
void FilePreviewPane::putAway() {
    const auto* loading = static_cast<const LoadingBox*>(loading_.data());
    // A Markdown box without its page is not kept: once loading_ moves on, the worker's result is
    // dropped, and the box would say "Loading…" for good. Parts of a closed preview, or in colours
    // no longer current, are not worth keeping either.
    const bool keep = header_ && content_ && (!loading || loading->hasPage()) &&
                      ws_.previewOpen(shownId_) && shownLook_ == lookKey();
    if (keep) {
        // Done before hiding, while it can still be seen that the focus lies inside; otherwise Qt
        // would pick the next widget itself.
        if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) handFocusBack();
        for (QWidget* part : {header_, content_}) {
            part->hide();
            layout()->removeWidget(part);
        }
        // The parts stay hidden children of the pane, so they go with it if they are never taken
        // back. The stop reason is kept too, so that a preview already fallen back to text returns
        // as such.
        kept_[shownId_] = Kept{header_, content_, loading_, shownLook_, pageStopped_};
        header_ = content_ = nullptr;
    } else {
        retire();
    }
    // Also turns away a Markdown result still on its way, which is accepted only while loading_ is
    // its own box.
    loading_ = nullptr;
    shownId_.clear();
    pageStopped_.reset();
}

// Returns false when nothing is kept under the id, and refresh() then builds the parts. On success
// the entry leaves kept_, so that parts are either shown or kept, not both, and forget() cannot
// delete what is on screen.
bool FilePreviewPane::takeBack(const std::string& id) {
    const auto it = kept_.find(id);
    if (it == kept_.end()) return false;
    // A copy, since the erase on the next line makes the iterator invalid.
    const Kept kept = it->second;
    kept_.erase(it);
    header_ = kept.header;
    content_ = kept.content;
    loading_ = kept.loading;
    shownId_ = id;
    shownLook_ = kept.look;
    pageStopped_ = kept.pageStopped;
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(header_);
    column->addWidget(content_, 1);
    // The pane gap is not part of the look key, so it may have changed while the parts were away.
    applyMargins();
    // An overlay may have opened or closed meanwhile, and refresh() updates only the embedded page
    // that is shown.
    if (auto* embedded = shownEmbedded()) embedded->setStill(overlaid());
    header_->show();
    content_->show();
    update();
    return true;
}

void FilePreviewPane::forgetStale() {
    const QString look = lookKey();
    // The ids are collected first because forget() erases from kept_, which would break the loop
    // walking over it.
    std::vector<std::string> stale;
    for (const auto& [id, kept] : kept_)
        if (kept.look != look || !ws_.previewOpen(id)) stale.push_back(id);
    for (const std::string& id : stale) forget(id);
}

// An unknown id is no error: a queued signal of a page can arrive after its entry is gone.
void FilePreviewPane::forget(const std::string& id) {
    const auto it = kept_.find(id);
    if (it == kept_.end()) return;
    // Not while a signal of the page may still be on the stack.
    for (QWidget* part : {it->second.header, it->second.content}) part->deleteLater();
    // Hiding and leaving the layout were done by putAway(), so deleting the parts and dropping the
    // entry is all that remains.
    kept_.erase(it);
}

// Removes the shown parts for good. It leaves shownId_ and pageStopped_ alone: rebuild() relies on
// the stop reason outliving this call.
void FilePreviewPane::retire() {
    // A page that has the focus takes it along when the web engine tears it
    // down: through items it already destroyed, into every key filter.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) handFocusBack();
    // Both are null before the first build. Hiding and taking out of the layout happen now,
    // because the deletion waits for the event loop and the new parts would otherwise share the
    // column with the old.
    for (QWidget* part : {header_, content_}) {
        if (!part) continue;
        part->hide();
        layout()->removeWidget(part);
        // Not while a signal of the page may still be on the stack.
        part->deleteLater();
    }
    header_ = content_ = nullptr;
}

void FilePreviewPane::handFocusBack() {
    // To the focused pane's terminal, else to the panel itself.
    for (auto* pane : window()->findChildren<TerminalContainer*>()) {
        // Only a visible terminal will do; a focused pane that is hidden is passed over and the
        // search goes on.
        PaneTerminalView* view = pane->focused() ? pane->view() : nullptr;
        if (view && view->isVisible()) {
            view->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    // Reached with the focus still inside when no terminal took it. isAncestorOf() is false for
    // the panel itself, so a focus already on the panel is left there.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

// Builds what stands in for a page: the reason in small soft type, and under it the file's text,
// selectable but not editable. Markdown shows its source rather than rendered HTML.
QWidget* FilePreviewPane::textInstead(const FilePreview& preview, const std::string& reason,
                                      const QColor& ink, const QColor& soft) {
    std::string text;
    if (const auto* markdown = std::get_if<FilePreview::Markdown>(&preview.kind)) {
        text = markdown->source;
    } else if (const auto* plain = std::get_if<FilePreview::Text>(&preview.kind)) {
        text = plain->text;
    } else {
        // An HTML file is read only now, when no page shows it.
        Result<std::string> read = readRegularFile(preview.path, FilePreview::kMaxTextBytes);
        // When the read fails the text stays empty, and the reason line stands alone over an empty
        // box.
        if (read.ok()) text = std::move(*read);
    }
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* why = plainLabel(QString::fromStdString(reason), box);
    why->setObjectName("previewReason");
    why->setWordWrap(true);
    QPalette whyPal = why->palette();
    whyPal.setColor(QPalette::WindowText, soft);
    why->setPalette(whyPal);
    QFont whyFont = why->font();
    whyFont.setPointSizeF(8.5);
    why->setFont(whyFont);
    column->addWidget(why);
    auto* body = new QPlainTextEdit(box);
    body->setObjectName("previewText");
    body->setReadOnly(true);
    // Wrapped as the page it stands for would be: an HTML file is often one
    // long line.
    body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines wrap even inside a word, so there is nothing to scroll to sideways.
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->setFrameShape(QFrame::NoFrame);
    body->document()->setDocumentMargin(0);  // flush with the line above
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(9.5);
    body->setFont(mono);
    QPalette bodyPal = body->palette();
    // The transparent base and the unfilled viewport below let the card show through, as the web
    // pages do.
    bodyPal.setColor(QPalette::Base, Qt::transparent);
    bodyPal.setColor(QPalette::Text, ink);
    body->setPalette(bodyPal);
    body->viewport()->setAutoFillBackground(false);
    // Not valid UTF-8 shows the replacement character, never guessed bytes.
    body->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    column->addWidget(body, 1);
    return box;
}

// Makes header and content anew for the current preview, which must exist. Works on a copy, so
// that changes in the workspace do not reach into the build. The parts are first children of the
// pane and enter its column at the end.
void FilePreviewPane::rebuild() {
    const FilePreview preview = *ws_.preview();
    const bool dark = showsDark(ws_);
    // Clears the old parts but not pageStopped_, so a rebuild after a stopped page, or for a new
    // look of the same preview, stays with text. putAway() is what clears the reason.
    retire();
    shownId_ = preview.id;
    const QString look = lookKey();
    shownLook_ = look;
    const QColor ink = qcolor(Theme::ink(Theme::state(), dark));
    // The highlighter's colours are chosen by the surface the code is drawn
    // on, the pane tint, not by the appearance: a dark theme on a light
    // desktop draws code on a dark card.
    const bool codeOnDark = isDarkSurface(Theme::paneTint(Theme::state(), dark));
    const QColor stroke = qcolor(Theme::paneStroke(Theme::state(), dark));
    // The card, nearly opaque, over the backdrop; the badge's capsule on it.
    const ChromeColours chrome = ChromeColours::of(ws_);
    // The same fill that paintEvent() draws; the text colours below are fitted to it, so the two
    // must change together.
    const QColor card = withAlpha(qcolor(Theme::paneTint(Theme::state(), dark)), 0.95);
    const QColor soft = chrome.on(qcolor(Theme::inkSoft(Theme::state(), dark)), {card});
    // Stored because showPage() needs it for the embedded page, and for Markdown runs after this
    // method has returned.
    soft_ = soft;
    // A link's blue, darkened or lightened as far as the card needs.
    const QString link = cssColour(chrome.on(QColor(0x4a, 0x86, 0xe8), {card}));

    header_ = new QWidget(this);
    header_->setFixedHeight(kHeaderHeight);
    QPalette pal = header_->palette();
    pal.setColor(QPalette::WindowText, ink);
    header_->setPalette(pal);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(symbolGlyph("doc.text.magnifyingglass"), header_));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    // "/home/notes/a.md" gives the title "a.md"; a path without a last part, such as one ending in
    // a slash, is shown whole.
    const std::filesystem::path path(preview.path);
    const QString name =
        QString::fromStdString(path.filename().empty() ? preview.path : path.filename().string());
    auto* title = headerLine(name, Qt::ElideRight, header_);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(10);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setObjectName("previewName");
    title->setPalette(pal);
    auto* where = headerLine(QString::fromStdString(preview.path), Qt::ElideMiddle, header_);
    QFont whereFont = where->font();
    whereFont.setPointSizeF(8.5);
    where->setFont(whereFont);
    QPalette wherePal = where->palette();
    wherePal.setColor(QPalette::WindowText, soft);
    where->setPalette(wherePal);
    where->setObjectName("previewPath");
    names->addWidget(title);
    names->addWidget(where);
    row->addLayout(names, 1);
    if (preview.git) {
        QColor fill = stroke;
        // Half of the stroke's own opacity: a stroke at 0.4 gives a fill at 0.2.
        fill.setAlphaF(fill.alphaF() * 0.5);
        // The counts' green and red, and the label, as far as the capsule needs.
        const std::vector<QColor> under{card, fill};
        row->addWidget(new GitBadge(*preview.git, chrome.on(ink, under), chrome.on(soft, under),
                                    chrome.on(QColor(52, 168, 83), under), chrome.on(QColor(217, 48, 37), under),
                                    fill, header_));
    }
    // Closing can bring refresh() round while the click is still being handled; the button
    // survives that because retire() defers the deletion.
    auto* close = iconButton(
        "xmark", QStringLiteral("Close Preview"), [this] { ws_.closePreview(); }, header_);
    close->setObjectName("closePreview");
    // In the soft ink, as a pane's header buttons: the button's own default
    // is the desktop's text colour, black on a dark theme's card.
    close->setColour(soft);
    row->addWidget(close);
    // The header is clicked, never typed into: the keys stay with the pane.
    takeNoKeyFocus(*header_);

    const std::string folder = path.parent_path().string();
    const std::optional<std::string> pane = preview.pane;
    // The page may outlast the workspace, so it holds a guarded pointer. With the workspace gone,
    // or a preview that belongs to no pane, pasting does nothing.
    QPointer<Workspace> ws(&ws_);
    const auto paste = [ws, pane](const std::string& text) {
        if (ws && pane) ws->pasteIntoPane(*pane, text);
    };
    const bool web = std::holds_alternative<FilePreview::Markdown>(preview.kind) ||
                     std::holds_alternative<FilePreview::Text>(preview.kind) ||
                     std::holds_alternative<FilePreview::Html>(preview.kind);
    // Counts the source, not the HTML made from it. HTML files are not read here and stay at 0, so
    // the size limit does not touch them.
    std::size_t documentBytes = 0;
    if (const auto* markdown = std::get_if<FilePreview::Markdown>(&preview.kind))
        documentBytes = markdown->source.size();
    else if (const auto* text = std::get_if<FilePreview::Text>(&preview.kind))
        documentBytes = text->text.size();
    // The engine is asked last, and before any web view exists: an engine
    // that cannot start ends the process.
    const std::optional<std::string> noPage =
        !web                            ? std::nullopt
        : pageStopped_                  ? pageStopped_
        : documentBytes > kMaxPageBytes ? std::optional<std::string>(
                                              "Shown as text: the file is larger than 1 MiB, too "
                                              "large to lay out as a page.")
                                        : webEngineCheck()();
    // The helper starts while the page is laid out, and runs on while
    // previews follow one another.
    helper_ = web && !noPage && EmbeddedPreview::possibleIn(window()) ? PreviewHelper::shared().hold()
                                                                      : nullptr;
    // Filled for text and HTML files, whose request is ready at once. Markdown leaves it empty and
    // calls showPage() itself later.
    std::optional<PageRequest> page;
    LoadingBox* loading = nullptr;
    if (const auto* image = std::get_if<FilePreview::Image>(&preview.kind)) {
        const auto* decoded = dynamic_cast<const QtPreviewImage*>(image->image.get());
        content_ = new FittedImage(decoded ? decoded->image : QImage(), this);
    } else if (noPage) {
        content_ = textInstead(preview, *noPage, ink, soft);
    } else if (const auto* markdown = std::get_if<FilePreview::Markdown>(&preview.kind)) {
        content_ = loading = new LoadingBox(soft, this);
        // Off the main thread: Markdown's parser takes time that grows with
        // the square of a paragraph's emphasis and links (seconds for a long
        // one), and the window must go on meanwhile. A result for a preview
        // no longer shown is dropped.
        QPointer<FilePreviewPane> self(this);
        QPointer<QWidget> box(loading);
        // Everything the task needs is captured by value, since the local preview is gone long
        // before a slow render ends.
        QThreadPool::globalInstance()->start(
            [self, box, id = preview.id, codeOnDark, folder, ink = cssColour(ink), link,
             source = markdown->markdown, formulas = markdown->formulas] {
                AppPage built = pageHtml(MarkdownHtml::render(source, formulas), codeOnDark, ink, link);
                // Posted to the application object rather than to the pane, which may have been
                // destroyed during the render.
                QMetaObject::invokeMethod(
                    qApp,
                    [self, box, id, folder, built = std::move(built)]() mutable {
                        // Comparing with loading_ matters besides the null checks: a box that was
                        // replaced lives on until its deferred deletion, and a rebuild of the same
                        // preview has a new box under the same id.
                        if (self && box && self->loading_ == box)
                            self->showPage(folder, std::move(built), {}, nullptr, id);
                    },
                    Qt::QueuedConnection);
            });
    } else if (const auto* text = std::get_if<FilePreview::Text>(&preview.kind)) {
        // Both the extension and the text are escaped, so that tags in the file show as
        // characters: "a<b" must not open an element.
        const std::string body = "<pre class=\"text\" lang=\"" +
                                 MarkdownHtml::escaped(FilePreview::extension(preview.path)) +
                                 "\"><code>" + MarkdownHtml::escaped(text->text) + "</code></pre>";
        page = PageRequest{pageHtml(body, codeOnDark, cssColour(ink), link), {}, nullptr};
    } else if (std::holds_alternative<FilePreview::Html>(preview.kind)) {
        // No page of the app's own here: the file is opened by its name within the folder. This is
        // the one kind that gets the paste callback.
        page = PageRequest{std::nullopt, path.filename().string(), paste};
    } else {
        const auto& unsupported = std::get<FilePreview::Unsupported>(preview.kind);
        content_ = new QWidget(this);
        auto* box = new QVBoxLayout(content_);
        box->addStretch(1);
        auto* symbol = new DocumentSymbol(soft, content_);
        symbol->setObjectName("symbol");
        box->addWidget(symbol, 0, Qt::AlignHCenter);
        box->addSpacing(6);
        // The heading is recognised by comparing its text, so the words here and in the two
        // comparisons below must stay the same.
        for (const QString& line : {QStringLiteral("Cannot Preview File"), QString::fromStdString(unsupported.message)}) {
            QLabel* l = plainLabel(line, content_);
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText,
                        line == QStringLiteral("Cannot Preview File") ? ink : soft);
            l->setPalette(lp);
            if (line == QStringLiteral("Cannot Preview File")) {
                QFont f = l->font();
                f.setPointSizeF(13);
                f.setWeight(QFont::DemiBold);
                l->setFont(f);
            }
            box->addWidget(l);
        }
        box->addStretch(1);
    }
    if (page) content_ = loading = new LoadingBox(soft, this);
    // Must be set before showPage(), which takes its box from here. Null for kinds without a page,
    // which also tells putAway() that there is nothing to wait for.
    loading_ = loading;
    if (page)
        showPage(folder, std::move(page->page), page->file, std::move(page->paste), preview.id);
    // 12 points around the content.
    QWidget* inner = content_;
    // From here content_ is the padded wrapper, and the widget built above becomes its child.
    // Keeping, retiring and showing then handle one widget for every kind.
    content_ = new QWidget(this);
    content_->setObjectName("previewContent");
    auto* padding = new QVBoxLayout(content_);
    padding->setContentsMargins(12, 12, 12, 12);
    inner->setParent(content_);
    padding->addWidget(inner);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(header_);
    content_->setMinimumSize(0, 0);
    column->addWidget(content_, 1);
    applyMargins();
    header_->show();
    content_->show();
    update();
}

// Puts a page into the current loading box, which must exist: rebuild() sets it just before, and
// the Markdown callback checks it. The helper's window is used where possible, else a web view in
// this process. The signals carry the preview's id, because a page may be shown or kept when it
// fails.
void FilePreviewPane::showPage(const std::string& folder, std::optional<AppPage> page,
                               const std::string& file, PreviewWebView::Paste paste,
                               const std::string& id) {
    auto* loading = static_cast<LoadingBox*>(loading_.data());
    // A renderer that dies (or never starts) leaves the file as text; the
    // page goes once its signal has returned.
    const auto stopped = [this, id] {
        // A kept page that stopped is made again when its workspace shows.
        if (id != shownId_) return forget(id);
        // Set before rebuilding, since it is what makes rebuild() choose text; without it a page
        // that keeps failing would be made again and again.
        pageStopped_ = "Shown as text: the web view stopped.";
        rebuild();
    };
    if (EmbeddedPreview::possibleIn(window())) {
        auto* embedded =
            new EmbeddedPreview(folder, std::move(page), file, std::move(paste), soft_, loading);
        loading->setPage(embedded);
        // The page may be made while an overlay is already open, with no further signal to come
        // before it shows.
        embedded->setStill(overlaid());
        connect(embedded, &EmbeddedPreview::stopped, this, stopped, Qt::QueuedConnection);
        connect(
            embedded, &EmbeddedPreview::lost, this,
            [this, id] {
                // Unlike a stop, this leaves pageStopped_ unset, so the rebuild makes a page again
                // rather than text. A kept page is dropped and built afresh when next wanted.
                if (id == shownId_)
                    rebuild();
                else
                    forget(id);
            },
            Qt::QueuedConnection);
        return;
    }
    auto* web = new PreviewWebView(folder, std::move(page), file, std::move(paste), loading);
    loading->setPage(web);
    connect(web->page(), &QWebEnginePage::renderProcessTerminated, this,
            [stopped](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A renderer that ended normally is no failure, and the page is left as it is.
                if (status != QWebEnginePage::NormalTerminationStatus) stopped();
            },
            Qt::QueuedConnection);
}

// True while the palette, the session picker or an editor is open in the workspace.
bool FilePreviewPane::overlaid() const {
    return ws_.paletteOpen() || ws_.sessionPickerOpen() || ws_.editor().has_value();
}

// The appearance and four theme colours as one string, with each colour as a decimal number that
// includes its alpha: opaque white ink in dark mode starts it with "1 4294967295". A difference in
// any of them makes refresh() rebuild the shown parts and drop the kept ones.
QString FilePreviewPane::lookKey() const {
    const bool dark = showsDark(ws_);
    const ThemeState& theme = Theme::state();
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(int(dark))
        .arg(qcolor(Theme::ink(theme, dark)).rgba())
        .arg(qcolor(Theme::inkSoft(theme, dark)).rgba())
        .arg(qcolor(Theme::paneStroke(theme, dark)).rgba())
        .arg(qcolor(Theme::paneTint(theme, dark)).rgba());
}

void FilePreviewPane::applyMargins() {
    // Half the gap, rounded down, plus 1 so that the content clears the card's border: a gap of 10
    // gives 6, a gap of 7 gives 4.
    const int m = int(ws_.style().paneGap / 2) + 1;
    layout()->setContentsMargins(m, m, m, m);
}

void FilePreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyMargins();
}

// Draws the card that the header and content lie on, inset by half the pane gap. The children
// leave their backgrounds clear, so the fill, border and divider show between and behind them.
void FilePreviewPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = showsDark(ws_);
    QPainterPath shape;
    const double m = ws_.style().paneGap / 2;
    const double r = ws_.style().paneCornerRadius;
    shape.addRoundedRect(QRectF(rect()).adjusted(m, m, -m, -m), r, r);
    p.fillPath(shape, withAlpha(qcolor(Theme::paneTint(Theme::state(), dark)), 0.95));
    p.setPen(QPen(qcolor(Theme::paneStroke(Theme::state(), dark)), 1));
    p.drawPath(shape);
    // The divider under the header, at 0.35.
    if (header_) {
        QColor line = qcolor(Theme::paneStroke(Theme::state(), dark));
        line.setAlphaF(0.35);
        p.setPen(QPen(line, 1));
        // The first row below the header, since bottom() is the last row inside it: a header at 5
        // with height 44 has its bottom at 48 and the line at 49. The content's padding of 12
        // keeps that row free.
        const int y = header_->geometry().bottom() + 1;
        p.drawLine(QPointF(m + 1, y), QPointF(width() - m - 1, y));
    }
    // The helper paints the card under an embedded page: it follows each
    // change of the card (the window's background easing in included).
    // (Not when the page's own reading of the card draws it.)
    if (auto* embedded = shownEmbedded(); embedded && !embedded->readingBackground())
        QMetaObject::invokeMethod(embedded, &EmbeddedPreview::followBackground, Qt::QueuedConnection);
}

// Registers the pane with the panel factory, so that code asking the factory for a preview panel
// gets this one without naming its type. The parent widget owns the pane that is made.
void installFilePreviews() {
    preparePreviewWebViews();
    previewPanelFactory() = [](Workspace& ws, QWidget* parent) -> QWidget* {
        return new FilePreviewPane(ws, parent);
    };
}

}  // namespace app

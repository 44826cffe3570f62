#include "app/qt/panes/pane_terminal_view_bridge.h"

#include <QGuiApplication>

#include "app/core/preview/file_location.h"
#include "app/qt/panes/developer_gpu.h"
#include "app/qt/panes/developer_screen_reads.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/symbol_font_fallback.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/terminal_input_controller.h"

namespace app {

PaneTerminalBridge::PaneTerminalBridge() : context_(std::make_unique<QObject>()) {}

PaneTerminalBridge::~PaneTerminalBridge() = default;

std::shared_ptr<PaneTerminalBridge> PaneTerminalBridge::create() {
    auto bridge = std::shared_ptr<PaneTerminalBridge>(new PaneTerminalBridge());
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::weak_ptr<PaneTerminalBridge> weak = bridge;
        QObject::connect(app, &QGuiApplication::applicationStateChanged, bridge->context_.get(),
                         [weak](Qt::ApplicationState state) {
                             auto b = weak.lock();
                             if (b && b->store_ && state == Qt::ApplicationActive) b->store_->applicationActivated();
                         });
    }
    return bridge;
}

TerminalStore::ViewFactory PaneTerminalBridge::factory() {
    std::weak_ptr<PaneTerminalBridge> weak = weak_from_this();
    return [weak](const std::string&) -> std::shared_ptr<PaneTerminal> {
        auto* view = new PaneTerminalView(weak);
        view->setTerminalDelegate(weak);
        view->setGlyphFallbackProvider(NerdFontFallback::shared());
        useDeveloperGpu(*view);
        useDeveloperScreenReads(*view);
        // Deleting the widget also takes it out of whatever container holds it.
        return std::shared_ptr<PaneTerminalView>(view, [](PaneTerminalView* v) { delete v; });
    };
}

void PaneTerminalBridge::bind(TerminalStore* store) { store_ = store; }

PaneTerminalView* PaneTerminalBridge::attach(const std::string& terminal, QWidget& container) {
    if (!store_) return nullptr;
    auto* view = dynamic_cast<PaneTerminalView*>(store_->view(terminal).get());
    if (!view) return nullptr;
    for (auto* other : container.findChildren<PaneTerminalView*>(Qt::FindDirectChildrenOnly))
        if (other != view) other->removeFromContainer();
    if (view->parentWidget() == &container) return view;
    view->setParent(&container);
    store_->place(terminal);
    view->show();
    return view;
}

void PaneTerminalBridge::shown(const std::string& terminal, bool inWindow) {
    if (store_) store_->shown(terminal, inWindow);
}

bool PaneTerminalBridge::openLink(PaneTerminalView& source, const std::string& link) {
    return store_ && store_->requestOpenLink(source, link);
}

std::optional<std::string> PaneTerminalBridge::workingDirectory(const PaneTerminalView& source) const {
    if (!store_ || !source.PaneTerminal::terminal) return std::nullopt;
    return store_->workingDirectoryOf(*source.PaneTerminal::terminal);
}

void PaneTerminalBridge::ctrlClicked(PaneTerminalView& source, const std::string& word) {
    if (!store_ || !source.PaneTerminal::terminal) return;
    if (store_->onOpenLink(*source.PaneTerminal::terminal, word)) return;
    // A word the store does not open is a path as a link's is: opened by
    // the desktop (a folder), or refused for its reason (no such file).
    const std::string_view name = trimmedLink(word);
    if (name.empty()) return;
    tervix::view::TerminalInputController::openDefaultLink(
        tervix::view::ClickedLink{std::string(name), {}, false}, workingDirectory(source), {},
        [weak = weak_from_this()](const std::string& why) {
            if (auto bridge = weak.lock()) bridge->linkNotOpened(why);
        });
}

void PaneTerminalBridge::sizeChanged(tervix::TerminalView& source, int newCols, int newRows) {
    auto* view = dynamic_cast<PaneTerminalView*>(&source);
    // A view not laid out yet has no size of its own to give the program.
    if (store_ && view && view->laidOut()) store_->sizeChanged(*view, newCols, newRows);
}

void PaneTerminalBridge::send(tervix::TerminalView& source, std::span<const std::uint8_t> data) {
    auto* view = dynamic_cast<PaneTerminalView*>(&source);
    if (store_ && view)
        store_->send(*view, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void PaneTerminalBridge::requestOpenLink(tervix::TerminalView& source, const std::string& link,
                                         const std::map<std::string, std::string>&) {
    auto* view = dynamic_cast<PaneTerminalView*>(&source);
    if (view && openLink(*view, link)) return;
    tervix::TerminalView::openDefaultLink(link, [weak = weak_from_this()](const std::string& why) {
        if (auto bridge = weak.lock()) bridge->linkNotOpened(why);
    });
}

void PaneTerminalBridge::linkNotOpened(const std::string& why) {
    if (onLinkNotOpened) onLinkNotOpened(why);
}

// The panes keep the terminal's empty clipboard policy and offer programs no
// clipboard capability: their OSC 5522 requests are answered ENOSYS, and a
// paste always reaches them as text. OSC 52 is the way programs copy.
tervix::KittyClipboardCapabilities PaneTerminalBridge::kittyClipboardCapabilities(tervix::TerminalView&) {
    return {};
}

bool PaneTerminalBridge::kittyClipboardAskPermission(
    tervix::TerminalView& source, const tervix::KittyClipboardPermissionRequest& request,
    std::function<void(tervix::KittyClipboardPermissionResult)> answer) {
    // A write is what OSC 52 already lets a program do unasked, and by the
    // same rule: a background pane must not silently swap what the person
    // pastes next.
    if (request.direction == tervix::KittyClipboardPermissionDirection::write) {
        auto* view = dynamic_cast<PaneTerminalView*>(&source);
        const bool allowed =
            (view && view->focusedInWindow()) || (clipboardFromAnyPane && clipboardFromAnyPane());
        answer(allowed ? tervix::KittyClipboardPermissionResult::allow()
                       : tervix::KittyClipboardPermissionResult::deny());
        return true;
    }
    clipboardPrompt_.ask(&source, request, std::move(answer));
    return true;
}

}  // namespace app

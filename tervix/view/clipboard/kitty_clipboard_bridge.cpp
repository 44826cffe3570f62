/*
 * Serves clipboard requests in two stages: the cached capabilities are checked on the calling
 * thread, then the rest is posted to the main thread, where the host is asked first and the system
 * clipboard fills in. A false return means the request was refused and its completion will not be
 * called. refresh recomputes the cached capabilities and passes the news to the terminal.
 * sendPasteEvent builds on it: it refreshes, takes a snapshot of the offered types and hands that
 * to the terminal, and the contents are fetched later through the snapshot's read function.
 */
#include "tervix/view/clipboard/kitty_clipboard_bridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <array>
#include <atomic>

#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/view/clipboard/kitty_clipboard_catalog.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_delegate.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/view_terminal_delegate.h"

namespace tervix {

namespace {

QClipboard::Mode modeOf(KittyClipboardLocation location) {
    return location == KittyClipboardLocation::primary ? QClipboard::Selection
                                                       : QClipboard::Clipboard;
}

// One count per clipboard for the whole process, like the clipboard itself;
// connected once, on the main thread.
std::array<std::atomic<std::uint64_t>, 2>& changeCounts() {
    static std::array<std::atomic<std::uint64_t>, 2> counts{};
    // The static initialiser runs on the first call only, so a change is counted once however many
    // bridges exist. Changes before that first call go uncounted; only differences between two
    // readings mean anything.
    static const bool connected = [] {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed,
                         QGuiApplication::instance(), [](QClipboard::Mode mode) {
                             // Slot 0 is the clipboard and slot 1 the selection, the same indexes
                             // changeCount uses. Other modes are ignored.
                             if (mode == QClipboard::Clipboard) ++counts[0];
                             if (mode == QClipboard::Selection) ++counts[1];
                         });
        return true;
    }();
    (void)connected;
    return counts;
}

}  // namespace

KittyClipboardBridge::KittyClipboardBridge(std::shared_ptr<MainExecutor> executor,
                                           std::weak_ptr<TerminalViewHandle> handle)
    : executor_(std::move(executor)), handle_(std::move(handle)) {}

KittyClipboardCapabilities KittyClipboardBridge::capabilities() const {
    // Returns a copy made under the lock, since refresh may replace the value on the main thread
    // while a request reads it elsewhere.
    std::lock_guard guard(mutex_);
    return capabilities_;
}

void KittyClipboardBridge::onView(std::function<void(TerminalView&)> work,
                                  std::function<void()> gone) {
    // The task copies the handle instead of capturing the bridge, which may be gone by the time it
    // runs. Locking the handle keeps only the handle alive, not the view, so its view pointer is
    // tested as well.
    executor_->post([handle = handle_, work = std::move(work), gone = std::move(gone)] {
        const auto alive = handle.lock();
        if (alive && alive->view)
            work(*alive->view);
        else
            gone();
    });
}

bool KittyClipboardBridge::availableMimeTypes(
    KittyClipboardLocation location,
    std::function<void(std::optional<std::vector<std::string>>)> completion) {
    if (!capabilities().contains(
            kittyClipboardCapabilityFor(KittyClipboardPermissionDirection::read, location)))
        return false;
    onView(
        [location, completion](TerminalView& view) {
            auto* host = view.terminalDelegate();
            auto types =
                host ? host->kittyClipboardAvailableMimeTypes(view, location) : std::nullopt;
            // Only a missing answer falls back. An empty list from the host stands, and the system
            // clipboard's types are then not reported.
            if (!types) types = KittyClipboardCatalog(platformFormats(location)).mimeTypes();
            completion(std::move(types));
        },
        [completion] { completion(std::nullopt); });
    return true;
}

std::optional<KittyClipboardReadResult> KittyClipboardBridge::readOnMain(
    TerminalView& view, KittyClipboardLocation location, const std::string& mimeType) {
    // Any result the host gives is final, even one that reports a failure; the system clipboard is
    // consulted only when it gives none.
    if (auto* host = view.terminalDelegate())
        if (auto result = host->kittyClipboardRead(view, location, mimeType)) return result;
    // The catalog translates the requested MIME type into the name the platform uses for it, which
    // platformData needs.
    const auto format = KittyClipboardCatalog(platformFormats(location)).format(mimeType);
    if (!format) return std::nullopt;
    auto data = platformData(location, *format);
    if (!data) return std::nullopt;
    return KittyClipboardReadResult::withData(std::move(*data));
}

bool KittyClipboardBridge::read(KittyClipboardLocation location, const std::string& mimeType,
                                std::function<void(KittyClipboardReadResult)> completion) {
    if (!capabilities().contains(
            kittyClipboardCapabilityFor(KittyClipboardPermissionDirection::read, location)))
        return false;
    // Capturing a shared pointer keeps the bridge alive until the posted work has called
    // readOnMain. It requires that the bridge itself is owned by a shared_ptr.
    onView(
        [self = shared_from_this(), location, mimeType, completion](TerminalView& view) {
            completion(self->readOnMain(view, location, mimeType)
                           .value_or(KittyClipboardReadResult::unavailable()));
        },
        [completion] { completion(KittyClipboardReadResult::unavailable()); });
    return true;
}

bool KittyClipboardBridge::write(KittyClipboardLocation location,
                                 const KittyClipboardWriteContent& content,
                                 std::function<void(KittyClipboardWriteResult)> completion) {
    if (!capabilities().contains(
            kittyClipboardCapabilityFor(KittyClipboardPermissionDirection::write, location)))
        return false;
    // The caller's content may be gone when the posted work runs, so it is copied. Sharing one
    // copy keeps the bytes from being duplicated whenever the std::function around the work is
    // copied.
    auto copy = std::make_shared<const KittyClipboardWriteContent>(content);
    onView(
        [location, copy, completion](TerminalView& view) {
            auto* host = view.terminalDelegate();
            auto result = host ? host->kittyClipboardWrite(view, location, *copy) : std::nullopt;
            // Unsupported counts as no answer here. Any other host result, errors included, is
            // final and leaves the system clipboard untouched.
            if (!result || *result == KittyClipboardWriteResult::unsupported)
                result = platformWrite(location, *copy);
            completion(*result);
        },
        [completion] { completion(KittyClipboardWriteResult::ioError); });
    return true;
}

bool KittyClipboardBridge::requestPermission(
    const KittyClipboardPermissionRequest& request,
    std::function<void(KittyClipboardPermissionResult)> completion) {
    if (!capabilities().contains(kittyClipboardCapabilityFor(request.direction, request.location)))
        return false;
    onView(
        [request, completion](TerminalView& view) {
            auto* host = view.terminalDelegate();
            // True means the host has taken over the completion and may answer later, so calling
            // it here too would answer twice. Otherwise the host is asked for an immediate result,
            // and no result means deny.
            if (host && host->kittyClipboardAskPermission(view, request, completion)) return;
            // Without a host nobody can say yes.
            auto result =
                host ? host->kittyClipboardRequestPermission(view, request) : std::nullopt;
            completion(result.value_or(KittyClipboardPermissionResult::deny()));
        },
        [completion] { completion(KittyClipboardPermissionResult::deny()); });
    return true;
}

void KittyClipboardBridge::refresh(TerminalView& view) {
    // Called for its side effect: it starts the counting of clipboard changes before any snapshot
    // needs a count.
    changeCounts();
    auto* host = view.terminalDelegate();
    KittyClipboardCapabilities allowed =
        host ? host->kittyClipboardCapabilities(view) : KittyClipboardCapabilities();
    // The setting can only narrow what the host allows, and only for reading: standardRead with
    // standardWrite becomes standardWrite alone.
    if (!view.input().controller().clipboard().settings.allowKittyClipboardRead)
        allowed = allowed - (KittyClipboardCapabilities::standardRead |
                             KittyClipboardCapabilities::primaryRead);
    if (!platformHas(KittyClipboardLocation::primary))
        allowed = allowed - (KittyClipboardCapabilities::primaryRead |
                             KittyClipboardCapabilities::primaryWrite);
    {
        // The scope ends before the terminal lock is taken. A request thread may hold the terminal
        // lock while it waits for this mutex in capabilities, so taking the two in the opposite
        // order here could deadlock.
        std::lock_guard guard(mutex_);
        capabilities_ = allowed;
    }
    Terminal& terminal = *view.terminal();
    // Callers may arrive with or without the terminal lock, so it is taken only when this thread
    // does not hold it yet.
    if (terminal.terminalLock().isHeldByCurrentThread()) {
        terminal.refreshKittyClipboardCapabilities();
    } else {
        terminal.terminalLock().withLock([&] { terminal.refreshKittyClipboardCapabilities(); });
    }
}

bool KittyClipboardBridge::sendPasteEvent(TerminalView& view, KittyClipboardLocation location) {
    // Done first so that the check below rests on what the host and the settings allow now, not on
    // an earlier answer.
    refresh(view);
    Terminal& terminal = *view.terminal();
    if (!terminal.terminalLock().withLock(
            [&] { return terminal.kittyClipboardProtocol().canSendPasteEvent(location); }))
        return false;
    // Taken between the two locked sections, because it calls into the host and the system
    // clipboard, which should not run under the terminal lock.
    auto snap = snapshot(view, location);
    if (!snap) return false;
    view.ensureCaretIsVisible();
    const TerminalPasteResult result = terminal.terminalLock().withLock(
        [&] { return terminal.paste(TerminalPasteRequest(std::move(snap), std::nullopt), false); });
    // Every result other than failed counts as handled, so the caller does not paste the text as
    // well.
    return result != TerminalPasteResult::failed;
}

// Records which types are on offer and the change count, but copies no contents. Those are fetched
// when snap.read is called, and only if the clipboard has not changed since.
std::optional<TerminalClipboardSnapshot> KittyClipboardBridge::snapshot(
    TerminalView& view, KittyClipboardLocation location) {
    TerminalClipboardSnapshot snap;
    snap.location = location;
    auto* host = view.terminalDelegate();
    auto hostTypes = host ? host->kittyClipboardAvailableMimeTypes(view, location) : std::nullopt;
    // Changes are counted on this thread's event loop, so the formats read
    // here belong to the count read with them.
    snap.identity = changeCount(location);
    // Set only when the types came from the system clipboard. Its presence later tells the read
    // function which source the listed types belong to.
    std::optional<KittyClipboardCatalog> catalog;
    if (hostTypes) {
        snap.mimeTypes = std::move(*hostTypes);
    } else {
        catalog.emplace(platformFormats(location));
        snap.mimeTypes = catalog->mimeTypes();
    }
    // A strong pointer inside the snapshot would keep the bridge alive for as long as the terminal
    // holds the snapshot.
    std::weak_ptr<KittyClipboardBridge> weak = weak_from_this();
    // The count is captured by value. If it was 7 at the paste and something is copied afterwards,
    // the read finds 8 and answers unavailable instead of returning the newer contents.
    snap.read = [weak, location, identity = snap.identity, catalog](
                    const std::string& mimeType,
                    TerminalClipboardSnapshot::ReadCompletion completion) {
        const auto self = weak.lock();
        // False here means that the completion will not be called; once the work is posted, it is
        // called on the main thread, even if the view goes away in between.
        if (!self) return false;
        const auto alive = self->handle_.lock();
        if (!alive || !alive->view) return false;
        self->onView(
            [self, location, identity, catalog, mimeType, completion](TerminalView& view) {
                // Copied over since the paste: not what the person pasted.
                if (changeCount(location) != identity)
                    return completion(KittyClipboardReadResult::unavailable());
                std::optional<KittyClipboardReadResult> result;
                // Without a catalog the host listed the types, so it is asked for the data first.
                // With one, the host is passed over and the format comes from the mapping made at
                // paste time.
                if (!catalog) {
                    result = self->readOnMain(view, location, mimeType);
                } else if (const auto format = catalog->format(mimeType)) {
                    if (auto data = platformData(location, *format))
                        result = KittyClipboardReadResult::withData(std::move(*data));
                }
                completion(result.value_or(KittyClipboardReadResult::unavailable()));
            },
            [completion] { completion(KittyClipboardReadResult::unavailable()); });
        return true;
    };
    return snap;
}

bool KittyClipboardBridge::platformHas(KittyClipboardLocation location) {
    return location == KittyClipboardLocation::standard ||
           QGuiApplication::clipboard()->supportsSelection();
}

std::vector<std::string> KittyClipboardBridge::platformFormats(KittyClipboardLocation location) {
    std::vector<std::string> formats;
    if (!platformHas(location)) return formats;
    // The returned object belongs to the clipboard and may not outlive its next change, so it is
    // used at once and fetched anew in platformData.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(location));
    if (!data) return formats;
    for (const QString& format : data->formats())
        formats.push_back(format.toStdString());
    return formats;
}

std::optional<std::vector<std::uint8_t>> KittyClipboardBridge::platformData(
    KittyClipboardLocation location, const std::string& format) {
    if (!platformHas(location)) return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(location));
    const QString name = QString::fromStdString(format);
    // Tested separately because data() returns an empty array for a missing format too. A format
    // that is present but empty yields an empty vector, not nullopt.
    if (!data || !data->hasFormat(name)) return std::nullopt;
    const QByteArray bytes = data->data(name);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

KittyClipboardWriteResult KittyClipboardBridge::platformWrite(
    KittyClipboardLocation location, const KittyClipboardWriteContent& content) {
    if (!platformHas(location)) return KittyClipboardWriteResult::ioError;
    auto data = std::make_unique<QMimeData>();
    // All representations are converted before the clipboard is touched, so one type that cannot
    // be written rejects the whole write and leaves the old contents in place. If two map to the
    // same format, the later one replaces the earlier.
    for (const auto& representation : content.flattened()) {
        const auto format = KittyClipboardCatalog::formatForWriting(representation.mimeType);
        if (!format) return KittyClipboardWriteResult::invalidData;
        data->setData(QString::fromStdString(*format),
                      QByteArray(reinterpret_cast<const char*>(representation.data.data()),
                                 static_cast<qsizetype>(representation.data.size())));
    }
    // Counting must be connected before the write, so that the terminal's own change also outdates
    // earlier snapshots.
    changeCounts();
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release(), modeOf(location));
    return KittyClipboardWriteResult::success;
}

std::uint64_t KittyClipboardBridge::changeCount(KittyClipboardLocation location) {
    return changeCounts()[location == KittyClipboardLocation::primary ? 1 : 0].load();
}

}  // namespace tervix

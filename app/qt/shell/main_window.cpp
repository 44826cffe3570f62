#include "app/qt/shell/main_window.h"

#include <QApplication>
#include <QScreen>

#include <cmath>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/config/theme_colours.h"

#include "app/qt/shell/activation_return.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/workspace/workspace.h"

namespace app {

namespace {

// The screen's available area in whole units that stay inside its pixels:
// Qt rounds 1600 pixels at 1.5 up to 1067 units, which take 1601 pixels.
QSize wholeUnitsIn(const QScreen& screen) {
    const QSize units = screen.availableGeometry().size();
    const qreal ratio = screen.devicePixelRatio();
    const auto fit = [ratio](int length) { return int(std::floor(std::floor(length * ratio) / ratio)); };
    return {fit(units.width()), fit(units.height())};
}

}  // namespace

MainWindow::MainWindow(Workspace& ws, DaemonClient& daemon, const PaneTerminalHosting& hosting, QWidget* parent)
    : QMainWindow(parent), ws_(ws) {
    setWindowTitle(QStringLiteral("Orvane"));
    setMinimumSize(760, 480);
    // 1280 by 800 where the screen has the room: a scale factor makes a
    // screen smaller in the window's units (1600 by 1000 pixels at 1.5 hold
    // 1066 by 666), and a first window larger than that lay partly off it.
    QSize first(1280, 800);
    if (const QScreen* shown = screen()) first = first.boundedTo(wholeUnitsIn(*shown));
    resize(first.expandedTo(minimumSize()));
    root_ = new RootView(ws_, daemon, hosting, this);
    setCentralWidget(root_);
    menus_ = new CommandMenus(*this, ws_);
    new ActivationReturn(*this);
    connect(&ws_, &Workspace::windowSettingsChanged, this, [this] { configure(); });
    configure();
}

void MainWindow::configure() {
    // Below full opacity the desktop shows through the backdrop.
    setTranslucent(ws_.style().windowOpacity < 1);
    // A theme, or an explicit light or dark choice, gives the window's own
    // parts (the menu bar and its menus, dialogs, scroll bars, fields) the
    // chrome's colours; the system choice without a theme follows the
    // desktop's.
    QPalette colours = QApplication::palette();
    const ThemeState& theme = Theme::state();
    if (theme.imported || ws_.appearance() != AppearanceMode::system) {
        const bool dark = showsDark(ws_);
        const QColor window = qcolor(Theme::background(theme, dark));
        const QColor ink = qcolor(Theme::ink(theme, dark));
        const QColor base = qcolor(Theme::paneTint(theme, dark));
        colours.setColor(QPalette::Window, window);
        colours.setColor(QPalette::WindowText, ink);
        colours.setColor(QPalette::Base, base);
        colours.setColor(QPalette::AlternateBase, window);
        colours.setColor(QPalette::Text, ink);
        colours.setColor(QPalette::Button, window);
        // A button's face is drawn lighter than the window (Solarized
        // Dark's ink read 2.97:1 on it).
        const bool onDarkWindow = isDarkSurface(Theme::background(theme, dark));
        colours.setColor(QPalette::ButtonText,
                         inkOn(ink, {rgbaOf(window), rgbaOf(window.lighter(onDarkWindow ? 140 : 110)),
                                     rgbaOf(window.lighter(onDarkWindow ? 120 : 105))}));
        colours.setColor(QPalette::ToolTipBase, base);
        colours.setColor(QPalette::ToolTipText, ink);
        colours.setColor(QPalette::PlaceholderText, qcolor(Theme::inkSoft(theme, dark)));
        colours.setColor(QPalette::Highlight, qcolor(Theme::accent(theme)));
        colours.setColor(QPalette::HighlightedText, qcolor(Theme::onAccent(theme)));
        // The bevels of scroll bars and buttons, lighter or darker as the
        // window's ground wants.
        const bool onDark = isDarkSurface(Theme::background(theme, dark));
        colours.setColor(QPalette::Light, window.lighter(onDark ? 140 : 110));
        colours.setColor(QPalette::Midlight, window.lighter(onDark ? 120 : 105));
        colours.setColor(QPalette::Mid, onDark ? window.lighter(160) : window.darker(130));
        colours.setColor(QPalette::Dark, onDark ? window.darker(130) : window.darker(150));
        colours.setColor(QPalette::Shadow, window.darker(onDark ? 200 : 250));
    }
    setPalette(colours);
}

void MainWindow::setTranslucent(bool translucent) {
    if (testAttribute(Qt::WA_TranslucentBackground) == translucent) return;
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    // The window system gives a window its visual (with an alpha channel or
    // without) when it makes the window, so one already made is made again,
    // where it was and as it was.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    const bool shown = isVisible();
    const bool active = isActiveWindow();
    const QRect place = geometry();
    const Qt::WindowStates states = windowState();
    if (shown) hide();
    destroy(true, true);
    setGeometry(place);
    setWindowState(states);
    if (!shown) return;
    show();
    if (active) activateWindow();
}

}  // namespace app

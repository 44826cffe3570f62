#include "app/qt/shell/main_window.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The colours of a push button's face as `style` draws it with `colours`:
// plain, the default button's, under the pointer and pressed. Read down the
// middle of a drawn button, inside its rim.
std::vector<Rgba> buttonFaces(QStyle& style, const QPalette& colours) {
    std::vector<Rgba> faces;
    const QStyle::State states[] = {QStyle::State_Raised, QStyle::State_Raised | QStyle::State_HasFocus,
                                    QStyle::State_Raised | QStyle::State_MouseOver, QStyle::State_Sunken};
    for (const bool isDefault : {false, true})
        for (const QStyle::State state : states) {
            QStyleOptionButton button;
            button.rect = QRect(0, 0, 96, 28);
            button.palette = colours;
            button.state = QStyle::State_Enabled | state;
            button.features = isDefault ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
            QImage drawn(button.rect.size(), QImage::Format_RGB32);
            drawn.fill(colours.color(QPalette::Window));
            {
                QPainter p(&drawn);
                style.drawControl(QStyle::CE_PushButtonBevel, &button, &p);
            }
            for (int y = 5; y < drawn.height() - 5; ++y) {
                const Rgba face = rgbaOf(drawn.pixelColor(drawn.width() / 2, y));
                if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
            }
        }
    return faces;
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
        // A button's title on every face the style draws for it, read from
        // the faces as drawn: lighter than the window, and the default
        // button's tinted by the accent (Solarized Dark's ink read 2.97:1
        // there).
        std::vector<Rgba> grounds = buttonFaces(*style(), colours);
        grounds.push_back(rgbaOf(window));
        colours.setColor(QPalette::ButtonText, inkOn(ink, grounds));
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

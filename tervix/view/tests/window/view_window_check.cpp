// Under a real X server (xvfb-run): "hello" fed into a terminal view in a
// window is on the screen within two ticks of its frame driver, and the
// window's pixels match tervix-snap's drawing of the same bytes. Then an
// OSC 1337 image printed after it is on the screen where the program put
// it (view-image.png).
//
//   view_window_check TERVIX-SNAP OUTPUT-DIR
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <iostream>

#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_default_colours.h"

namespace {

// A blue image stretched to 3 x 2 cells after "hello": blue on the screen over those
// cells, none beside them.
bool checkInlineImage(tervix::TerminalView& view, tervix::ManualTickSource& ticks,
                      const tervix::FrameSize& cell, const QString& dir) {
    // The 30 x 20 picture is stretched over 3 x 2 cells because the sequence turns aspect ratio
    // preservation off. "hello" fills columns 0 to 4, so the image should cover columns 5 to 7 of
    // rows 0 and 1.
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    QByteArray png;
    QBuffer device(&png);
    device.open(QIODevice::WriteOnly);
    picture.save(&device, "PNG");
    const std::string osc = "\x1b]1337;File=inline=1;width=3;height=2;preserveAspectRatio=0:" +
                            png.toBase64().toStdString() + "\x07";
    view.feed(std::string_view(osc));
    // Events are handled before the ticks so that work queued by the feed is done first, and again
    // after them so that the resulting repaint goes out. The wait then gives the X server time to
    // show it.
    QCoreApplication::processEvents();
    ticks.tick();
    ticks.tick();
    QCoreApplication::processEvents();
    QTest::qWait(100);
    const QImage shot = view.screen()->grabWindow(view.winId()).toImage();
    shot.save(dir + "/view-image.png", "PNG");
    // Takes a position in cells, so a half means the middle of a cell: (5.5, 0.5) is the centre of
    // column 5 in the top row. The thresholds leave room for small colour differences.
    const auto blue = [&](double col, double row) {
        const QColor c = shot.pixelColor(static_cast<int>(cell.width * col),
                                         static_cast<int>(cell.height * row));
        return c.blue() > 200 && c.red() < 60 && c.green() < 60;
    };
    // The first two points are the image's top left and bottom right cells; the last two are its
    // neighbours, column 8 and the "o" in column 4.
    if (!blue(5.5, 0.5) || !blue(7.5, 1.5) || blue(8.5, 0.5) || blue(4.5, 0.5)) {
        std::cerr << "view_window_check: the inline image is not where it was printed\n";
        return false;
    }
    return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 when a step here fails, and tervix-snap's own code when that is not
// 0. The image check comes last because it relies on the cursor standing right after "hello".
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: view_window_check TERVIX-SNAP OUTPUT-DIR\n";
        return 2;
    }
    QApplication app(argc, argv);
    const QString snap = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    constexpr int cols = 20, rows = 3;

    QFont font("DejaVu Sans Mono");
    // The font size here and the scale below must agree with the --font-size and --scale arguments
    // given to tervix-snap, or the two pictures cannot match.
    font.setPointSizeF(14);
    tervix::TerminalView view(QSize(0, 0), font, tervix::TerminalOptions{});
    view.setBackingScaleOverride(1);
    tervix::useTerminalDefaultColours(view);
    const tervix::FrameSize cell = *view.cellDimension();
    // Rounded up so that the last column and row fit whole: a cell 8.43 wide needs 168.6 pixels
    // for 20 columns, and cutting that to 168 would leave room for only 19.
    view.setFixedSize(static_cast<int>(std::ceil(cell.width * cols)),
                      static_cast<int>(std::ceil(cell.height * rows)));
    auto ticks = std::make_shared<tervix::ManualTickSource>();
    view.useManualTickSource(ticks);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::cerr << "view_window_check: the window was never shown\n";
        return 1;
    }
    QTest::qWait(50);
    // The tervix-snap run below is told the same 20 x 3 grid, so a different one is reported here
    // instead of as a pixel mismatch.
    if (view.terminalDimensions() != tervix::TerminalDimensions{cols, rows}) {
        std::cerr << "view_window_check: the grid is " << view.terminalDimensions().cols << "x"
                  << view.terminalDimensions().rows << "\n";
        return 1;
    }

    view.feed(std::string_view("hello"));
    QCoreApplication::processEvents();
    ticks->tick();
    ticks->tick();
    QCoreApplication::processEvents();
    QTest::qWait(100);

    const QPixmap shot = view.screen()->grabWindow(view.winId());
    const QString shown = dir + "/view-hello.png";
    if (!shot.save(shown, "PNG")) {
        std::cerr << "view_window_check: cannot write " << shown.toStdString() << "\n";
        return 1;
    }
    QFile bytes(dir + "/hello.bin");
    if (!bytes.open(QIODevice::WriteOnly) || bytes.write("hello") != 5) return 1;
    // Closing flushes the buffered bytes to disk before the other process reads the file.
    bytes.close();
    QStringList arguments{"--cols",  QString::number(cols), "--rows", QString::number(rows),
                          "--font-size", "14", "--scale", "1", bytes.fileName(),
                          "-o", dir + "/snap-hello.png", "--expect", shown};
    // Whether the window gets the focus depends on the X server's setup, so the reference is drawn
    // for the state the view is really in.
    if (!view.hasFocus()) arguments.prepend("--unfocused");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(snap, arguments);
    // False both when the program could not be started and when it runs past 30 seconds.
    if (!process.waitForFinished(30000)) return 1;
    if (process.exitCode() != 0) return process.exitCode();
    return checkInlineImage(view, *ticks, cell, dir) ? 0 : 1;
}

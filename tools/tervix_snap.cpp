// tervix-snap: feeds a byte file into a terminal of a given size and writes
// the drawn frame as a PNG, so anyone can look at what the library draws.
//
//   tervix-snap [--cols N] [--rows M] [--font-size PT] [--scale S]
//               [--font FAMILY] [--no-cursor] [--unfocused] INPUT -o OUT.png
//               [--expect GOLDEN.png [--tolerance N]]
//
// With --expect the frame is also compared with a golden image: every
// channel of every pixel within N (default 24) of it, or the exit status is
// 1 and the differences are reported (the frame is written either way).
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tervix/core/terminal/terminal.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "tervix-snap: " << problem << "\n"
              << "usage: tervix-snap [--cols N] [--rows M] [--font-size PT] [--scale S] "
                 "[--font FAMILY] [--no-cursor] [--unfocused] INPUT -o OUT.png "
                 "[--expect GOLDEN.png [--tolerance N]]\n";
    std::exit(2);
}

double number(const std::string& option, const char* value, double low, double high) {
    if (value == nullptr) usage(option + " needs a value");
    char* end = nullptr;
    const double n = std::strtod(value, &end);
    if (*value == '\0' || *end != '\0' || !(n >= low && n <= high))
        usage(option + " needs a number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + value + "\"");
    return n;
}

// Answers the cell size in device pixels, as the view does, so kitty
// images without c= and r= cover the cells their pixels need.
class SnapHost : public tervix::TerminalDelegate {
  public:
    explicit SnapHost(tervix::CellPixelSize cell) : cell_(cell) {}
    void send(tervix::Terminal&, std::span<const std::uint8_t>) override {}
    std::optional<tervix::CellPixelSize> cellSizeInPixels(tervix::Terminal&) override {
        return cell_;
    }
    // Sixel bitmaps go into the buffer through the raster path, at their own
    // size in device pixels (or the terminal's width when wider).
    void createImageFromBitmap(tervix::Terminal& source, std::vector<std::uint8_t>& bytes,
                               int width, int height) override {
        auto image = tervix::TerminalRasterImage::make(++images_, width, height, std::move(bytes));
        const tervix::ImageSizeRequest w =
            width > cell_.width * source.cols()
                ? tervix::ImageSizeRequest{tervix::ImageSizeRequest::Kind::percent, 100}
                : tervix::ImageSizeRequest{};
        source.insertRasterImage(image, cell_.width, cell_.height, w, {}, true);
    }

  private:
    tervix::CellPixelSize cell_;
    std::uint32_t images_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int cols = 80, rows = 24;
    double fontSize = 14, scale = 1;
    std::string family = "DejaVu Sans Mono";
    std::string input, output, expect;
    int tolerance = 24;
    bool cursor = true, focused = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--cols") {
            cols = static_cast<int>(number(arg, next, 2, 1000));
            ++i;
        } else if (arg == "--rows") {
            rows = static_cast<int>(number(arg, next, 1, 1000));
            ++i;
        } else if (arg == "--font-size") {
            fontSize = number(arg, next, 4, 200);
            ++i;
        } else if (arg == "--scale") {
            scale = number(arg, next, 0.5, 8);
            ++i;
        } else if (arg == "--font") {
            if (!next) usage("--font needs a family");
            family = next;
            ++i;
        } else if (arg == "-o") {
            if (!next) usage("-o needs a file");
            output = next;
            ++i;
        } else if (arg == "--expect") {
            if (!next) usage("--expect needs a file");
            expect = next;
            ++i;
        } else if (arg == "--tolerance") {
            tolerance = static_cast<int>(number(arg, next, 0, 255));
            ++i;
        } else if (arg == "--no-cursor") {
            cursor = false;
        } else if (arg == "--unfocused") {
            focused = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else if (input.empty()) {
            input = arg;
        } else {
            usage("only one input file");
        }
    }
    if (input.empty()) usage("no input file");
    if (output.empty()) usage("no output file (-o)");

    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::cerr << "tervix-snap: cannot read " << input << "\n";
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});

    auto fonts = tervix::render::FontSet::load(family, fontSize, scale);
    if (!fonts) {
        std::cerr << "tervix-snap: " << fonts.error().message << "\n";
        return 1;
    }
    tervix::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    const tervix::FrameSize fontCell = fonts.value()->cell();
    const auto host = std::make_shared<SnapHost>(
        tervix::CellPixelSize{static_cast<int>(std::lround(fontCell.width * scale)),
                              static_cast<int>(std::lround(fontCell.height * scale))});
    tervix::Terminal terminal(host, options);
    terminal.feedWithLock(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});

    // As a view would: the snapshot taken under the terminal lock, then
    // drawn (with the caret over it) from the snapshot alone.
    tervix::TerminalSnapshot snapshot(tervix::render::UnicodeTerminalBidi::shared());
    terminal.terminalLock().withLock([&] {
        snapshot.refresh(terminal,
                         tervix::render::headlessViewState(terminal, fonts.value(), scale, focused),
                         tervix::SnapshotSelectionState(), false);
    });
    if (!snapshot.renderContext) {
        std::cerr << "tervix-snap: the terminal gave no frame\n";
        return 1;
    }
    const tervix::SnapshotRenderContext& context = *snapshot.renderContext;
    const tervix::FrameSize cell = context.cellDimension;
    const double width = cell.width * cols, height = cell.height * rows;
    QImage image(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::cerr << "tervix-snap: a " << cols << "x" << rows << " frame at this size is too large\n";
        return 1;
    }
    // The view's own background, which shows through default cells.
    const tervix::FrameColor& background = context.nativeColors->effectiveBackgroundColor;
    image.fill(QColor::fromRgbF(static_cast<float>(background.red),
                                static_cast<float>(background.green),
                                static_cast<float>(background.blue)));
    QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        tervix::render::GlyphImageCache glyphs;
        tervix::render::QPainterCanvas canvas(layer, scale, glyphs);
        tervix::render::FrameDrawing drawing;
        const tervix::FrameRect bounds{0, 0, width, height};
        drawing.drawTerminalContents(canvas, snapshot, context, bounds, bounds);
        if (cursor)
            tervix::render::drawSnapshotCaret(canvas, snapshot, cell, focused, drawing.shaper());
    }
    QPainter painter(&image);
    painter.drawImage(0, 0, layer);
    // Raster images (sixel) over the text, each slice its share of the image;
    // their sizes are in device pixels, the rows in cells.
    const std::vector<tervix::TerminalRasterPlacement> rasters =
        terminal.terminalLock().withLock([&] { return terminal.rasterImagePlacements(); });
    for (const tervix::TerminalRasterPlacement& p : rasters) {
        const QImage source(p.rgba->data(), p.image->width(), p.image->height(),
                            p.image->width() * 4, QImage::Format_RGBA8888);
        painter.drawImage(QRectF(cell.width * scale * p.column, cell.height * scale * p.row,
                                 p.width, p.height),
                          source, QRectF(0, p.sourceY, p.image->width(), p.sourceHeight));
    }
    painter.end();
    const bool ok = image.save(QString::fromStdString(output), "PNG");
    if (!ok) {
        std::cerr << "tervix-snap: cannot write " << output << "\n";
        return 1;
    }
    if (expect.empty()) return 0;
    QImage golden;
    if (!golden.load(QString::fromStdString(expect))) {
        std::cerr << "tervix-snap: cannot read " << expect << "\n";
        return 1;
    }
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32);
    if (golden.size() != drawn.size()) {
        std::cerr << "tervix-snap: " << output << " is " << drawn.width() << "x" << drawn.height()
                  << ", " << expect << " is " << golden.width() << "x" << golden.height() << "\n";
        return 1;
    }
    long long differing = 0;
    int worst = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])),
                                    std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x])),
                                    std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            worst = std::max(worst, d);
            if (d > tolerance) ++differing;
        }
    }
    if (differing > 0) {
        std::cerr << "tervix-snap: " << differing << " pixels of " << output << " differ from "
                  << expect << " by more than " << tolerance << " (at most " << worst << ")\n";
        return 1;
    }
    return 0;
}

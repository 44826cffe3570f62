/*
 * Turns a chosen picture into a six-level ordered dither kept on disk, and renders coarse
 * small-palette looks from a source picture in memory. Saving decodes, dithers and encodes before
 * it writes, so a picture that cannot be read or prepared leaves the files on disk as they were.
 * The looks shrink the source to one pixel per cell, pick a palette entry for each, then enlarge
 * the cells to blocks. Both paths share the size fit and the scaled premultiplied surface. The
 * object holds just one path, fixed at construction, so rendering changes nothing in it.
 */
#include "app/qt/config/background_image_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace app {
namespace {

// The 8 x 8 threshold matrix, indexed [y mod 8][x mod 8] from the picture's
// top left.
constexpr int kThreshold[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63},  {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61},  {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},   {42, 26, 38, 22, 41, 25, 37, 21},
};

// Entries are packed as 0xRRGGBB. The length matters too: `dithered` works a palette of two
// entries in grey, with the wider threshold bias.
constexpr std::array<std::uint32_t, 2> kBlackAndWhite = {0x000000, 0xFFFFFF};
constexpr std::array<std::uint32_t, 16> kPico8 = {0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F,
                                                  0xC2C3C7, 0xFFF1E8, 0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436,
                                                  0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA};
constexpr std::array<std::uint32_t, 16> kCommodore64 = {0x000000, 0xFFFFFF, 0x68372B, 0x70A4B2, 0x6F3D86, 0x588D43,
                                                        0x352879, 0xB8C76F, 0x6F4F25, 0x433900, 0x9A6759, 0x444444,
                                                        0x6C6C6C, 0x9AD284, 0x6C5EB5, 0x959595};

// An offset from the current cell and the share of its error sent there. Cells are painted left to
// right, top to bottom, so an offset must point right in the same row or into a later row; a cell
// already painted would ignore its share.
struct KernelEntry {
    int dx, dy;
    float weight;
};
// The weights add up to 16/16, so away from the edges the whole error is passed on.
constexpr std::array<KernelEntry, 4> kFloydSteinberg = {
    {{1, 0, 7.f / 16}, {-1, 1, 3.f / 16}, {0, 1, 5.f / 16}, {1, 1, 1.f / 16}}};
// Passes on six eighths of the error; the rest is dropped.
constexpr std::array<KernelEntry, 6> kAtkinson = {
    {{1, 0, 1.f / 8}, {2, 0, 1.f / 8}, {-1, 1, 1.f / 8}, {0, 1, 1.f / 8}, {1, 1, 1.f / 8}, {0, 2, 1.f / 8}}};

// The picture drawn scaled into a premultiplied RGBA surface of the size.
QImage surfaceOf(const QImage& picture, QSize size) {
    QImage surface(size, QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull()) return surface;
    // A new QImage holds uninitialised memory and drawing blends over it, so without this the
    // transparent areas would show garbage.
    surface.fill(Qt::transparent);
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), picture);
    // Ended by hand so that no painter is still active on the surface when it is returned.
    painter.end();
    return surface;
}

std::optional<QByteArray> pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

// QSaveFile writes to a temporary file and puts it in place on commit. A failed open or a short
// write stops before the commit, so the previous file survives.
Result<void> writeAtomically(const std::filesystem::path& path, const QByteArray& bytes) {
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail("Could not write " + path.string() + ": " + file.errorString().toStdString());
    return {};
}

}  // namespace

BackgroundImageStore::BackgroundImageStore(const std::string& home)
    : ditheredFile_((std::filesystem::path(home) / "Library/Application Support/Orvane/background-dither.png").string()) {}

QSize BackgroundImageStore::fitted(QSize size) {
    if (size.width() <= 0 || size.height() <= 0) return QSize(0, 0);
    // The tighter side decides and 1.0 forbids enlarging: 3840 x 1200 gives a scale of 0.5 and so
    // 1920 x 600. Truncation can bring a very thin picture to 0, as 4000 x 1 becomes 1920 x 0,
    // which is why callers raise each side to at least 1.
    const double scale = std::min({1920.0 / size.width(), 1200.0 / size.height(), 1.0});
    return QSize(int(scale * size.width()), int(scale * size.height()));
}

std::optional<QImage> BackgroundImageStore::dither(const QImage& picture) {
    const QSize fit = fitted(picture.size());
    QImage surface = surfaceOf(picture, QSize(std::max(1, fit.width()), std::max(1, fit.height())));
    if (surface.isNull()) return std::nullopt;
    for (int y = 0; y < surface.height(); ++y) {
        std::uint8_t* row = surface.scanLine(y);
        for (int x = 0; x < surface.width(); ++x) {
            std::uint8_t* px = row + 4 * x;
            const double a = px[3] / 255.0;
            // Fully transparent pixels have no colour to recover, and the division by `a` below
            // would be by zero.
            if (a == 0) continue;
            // From -0.5 to just under 0.5 of a level. A straight value of 100 is 1.96 levels:
            // threshold 48 adds 0.25 and gives level 2 (102), threshold 0 takes 0.5 away and gives
            // level 1 (51).
            const double bias = (kThreshold[y % 8][x % 8] - 32) / 64.0;
            for (int c = 0; c < 3; ++c) {
                // std::lround rounds halves away from zero.
                const long level = std::clamp(std::lround((px[c] / a) / 51.0 + bias), 0L, 5L);
                // Levels are chosen on the straight colour, then multiplied by alpha again because
                // the surface is premultiplied.
                px[c] = static_cast<std::uint8_t>(std::lround(a * double(level) * 51.0));
            }
        }
    }
    return surface;
}

std::optional<QImage> BackgroundImageStore::dithered(const QImage& source, BackgroundFilter filter) const {
    const int cell = filter == BackgroundFilter::c64 ? 6 : 3;
    const QSize fit = fitted(source.size());
    // Division drops the remainder, so the result can be a few pixels smaller than the fit: 100
    // wide at a cell of 3 gives 33 cells and 99 pixels.
    const int w = std::max(1, fit.width() / cell), h = std::max(1, fit.height() / cell);
    const QImage small = surfaceOf(source, QSize(w, h));
    if (small.isNull()) return std::nullopt;

    std::span<const std::uint32_t> palette = kBlackAndWhite;
    if (filter == BackgroundFilter::pico8) palette = kPico8;
    if (filter == BackgroundFilter::c64) palette = kCommodore64;
    const bool blackAndWhite = palette.size() == kBlackAndWhite.size();
    std::span<const KernelEntry> kernel;
    if (filter == BackgroundFilter::floydSteinberg || filter == BackgroundFilter::c64) kernel = kFloydSteinberg;
    if (filter == BackgroundFilter::atkinson) kernel = kAtkinson;
    std::vector<std::array<float, 3>> entries;
    entries.reserve(palette.size());
    for (std::uint32_t rgb : palette)
        entries.push_back({float((rgb >> 16) & 0xFF), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)});

    // The premultiplied bytes as drawn: a transparent area counts as black.
    std::vector<float> work(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = small.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = row + 4 * x;
            float* v = &work[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            if (blackAndWhite) {
                // The three channels carry the same weighted grey, so the distance search and
                // error spreading below need no separate path for black and white.
                v[0] = v[1] = v[2] = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
            } else {
                v[0] = px[0], v[1] = px[1], v[2] = px[2];
            }
        }
    }

    QImage cells(w, h, QImage::Format_RGBA8888);
    if (cells.isNull()) return std::nullopt;
    const float biasScale = blackAndWhite ? 255.f : 64.f;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = cells.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float* v = &work[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            // Looks without a kernel shift each cell by its threshold instead of spreading error.
            // In black and white, grey 100 at threshold 48 becomes 163.75 and turns white; at
            // threshold 16 it becomes 36.25 and turns black.
            const float bias = kernel.empty() ? (float(kThreshold[y % 8][x % 8]) - 32.f) / 64.f * biasScale : 0.f;
            const float value[3] = {v[0] + bias, v[1] + bias, v[2] + bias};
            std::size_t best = 0;
            float bestDistance = 0;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                float distance = 0;
                for (int c = 0; c < 3; ++c) distance += (value[c] - entries[i][c]) * (value[c] - entries[i][c]);
                // On a tie the earlier entry stays.
                if (i == 0 || distance < bestDistance) best = i, bestDistance = distance;
            }
            std::uint8_t* px = out + 4 * x;
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(entries[best][c]);
            px[3] = 255;
            for (const KernelEntry& k : kernel) {
                const int nx = x + k.dx, ny = y + k.dy;
                // Shares that fall outside the picture are dropped. `ny` needs no lower check, as
                // no kernel entry points upwards.
                if (nx < 0 || nx >= w || ny >= h) continue;
                float* n = &work[(std::size_t(ny) * std::size_t(w) + std::size_t(nx)) * 3];
                // Grey 100 painted black leaves an error of 100: Floyd-Steinberg adds 43.75 to the
                // right neighbour, Atkinson 12.5. Sums are kept as floats and not clamped, so they
                // may leave 0 to 255.
                for (int c = 0; c < 3; ++c) n[c] += (value[c] - entries[best][c]) * k.weight;
            }
        }
    }

    // Each cell becomes a block of cell x cell pixels, copied without
    // interpolation.
    QImage result(w * cell, h * cell, QImage::Format_RGBA8888);
    if (result.isNull()) return std::nullopt;
    for (int y = 0; y < result.height(); ++y) {
        // Both images use four bytes per pixel in the same format, so whole pixels can be copied
        // as 32-bit words whatever the byte order.
        const auto* in = reinterpret_cast<const std::uint32_t*>(cells.constScanLine(y / cell));
        auto* out = reinterpret_cast<std::uint32_t*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) out[x] = in[x / cell];
    }
    return result;
}

Result<QImage> BackgroundImageStore::saveDithered(const std::string& chosen) {
    QImageReader reader(QString::fromStdString(chosen));
    const QImage loaded = reader.read();
    if (loaded.isNull()) return fail("Could not read that image.");
    const std::optional<QImage> ditheredImage = dither(loaded);
    const std::optional<QByteArray> png = ditheredImage ? pngOf(*ditheredImage) : std::nullopt;
    if (!png) return fail("Could not prepare the dithered background.");

    const std::filesystem::path file(ditheredFile_);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail("Could not create " + file.parent_path().string() + ": " + error.message(), error.value());
    if (Result<void> written = writeAtomically(file, *png); !written.ok()) return written.error();
    // The source as PNG at its own size: what the filter looks start from.
    if (const std::optional<QByteArray> source = pngOf(loaded)) {
        if (Result<void> written = writeAtomically(sourceFile(), *source); !written.ok()) return written.error();
    }
    // Decoded from the very bytes just written, so the caller shows what a later read of the file
    // would give.
    QImage shown = QImage::fromData(*png, "PNG");
    return shown.isNull() ? loaded : shown;
}

}  // namespace app

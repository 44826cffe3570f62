/*
 * Opens a font file and serves its measures, glyph lookups and bitmaps. Opening sets up one
 * FreeType face and a HarfBuzz font on top of it, then works out the metrics once. Lookups and
 * extents go through HarfBuzz at a fixed scale, while rasterising changes the FreeType face's size
 * and so runs under a lock of its own. Opening and closing faces share a process-wide lock.
 */
#include "tervix/render/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace tervix::render {

namespace {

// FreeType's library object is not thread-safe for opening faces; one
// per process, opened once.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::mutex& libraryMutex() {
    static std::mutex m;
    return m;
}

std::atomic<std::uint64_t> nextFaceId{1};

// Bitmap-only faces (colour emoji strikes) have fixed sizes; take the one
// nearest above the wanted size, else the largest.
void selectSize(FT_Face face, double pixelSize) {
    if (FT_IS_SCALABLE(face)) {
        // FreeType takes the size in 1/64 points; at 72 dpi a point is a pixel, so pixelSize
        // passes through as pixels.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72);
        return;
    }
    if (face->num_fixed_sizes <= 0) return;
    int best = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const double ppem = face->available_sizes[i].y_ppem / 64.0;
        const double bestPpem = face->available_sizes[best].y_ppem / 64.0;
        // With strikes 16, 32 and 24 and 20 wanted, 32 replaces 16 for being large enough, then 24
        // replaces 32 for being closer. With 40 wanted, 32 stays as the largest.
        if ((ppem >= pixelSize && (bestPpem < pixelSize || ppem < bestPpem)) ||
            (bestPpem < pixelSize && ppem > bestPpem))
            best = i;
    }
    FT_Select_Size(face, best);
}

// Reads the strike currently selected, so selectSize has to run first. 0 means there is no strike
// to scale from.
double strikePixelSize(FT_Face face) {
    if (FT_IS_SCALABLE(face) || !face->size) return 0;
    return face->size->metrics.y_ppem;
}

}  // namespace

Result<std::shared_ptr<FontFace>> FontFace::open(const std::string& path, int index,
                                                 double pointSize) {
    // Written as a negation so that NaN is refused too.
    if (!(pointSize > 0)) return Error("font size must be positive");
    // Declared outside the locked block: if opening fails, the destructor, which may take the same
    // mutex, runs only after the lock is released. The constructor is private, hence no
    // make_shared.
    std::shared_ptr<FontFace> f(new FontFace());
    {
        std::lock_guard lock(libraryMutex());
        if (FT_New_Face(library(), path.c_str(), index, &f->face_) != 0 || !f->face_)
            return Error("cannot open font " + path);
    }
    f->id_ = nextFaceId.fetch_add(1, std::memory_order_relaxed);
    f->path_ = path;
    f->index_ = index;
    f->pointSize_ = pointSize;
    FT_Face face = f->face_;
    f->color_ = FT_HAS_COLOR(face);

    // Shaping at 64 units a point, from the font's own tables.
    hb_face_t* hbFace = hb_ft_face_create_referenced(face);
    f->hbFont_ = hb_font_create(hbFace);
    // The HarfBuzz font holds its own reference to this face, so the local one can go.
    hb_face_destroy(hbFace);
    // The scale is in points, not pixels, so advances stay the same whatever size rasterize
    // selects.
    const int scale = static_cast<int>(std::lround(pointSize * 64));
    hb_font_set_scale(f->hbFont_, scale, scale);

    FontMetrics& m = f->metrics_;
    if (FT_IS_SCALABLE(face)) {
        // Font units to points: at 10 points with 1000 units per em, ascender 800, descender -200
        // and height 1100 give ascent 8, descent 2 and leading 1.
        const double perUnit = pointSize / face->units_per_EM;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        m.ascent = face->ascender * perUnit;
        m.descent = -face->descender * perUnit;
        m.leading = std::max(0.0, face->height * perUnit - m.ascent - m.descent);
        m.underlinePosition = face->underline_position * perUnit;
        m.underlineThickness = face->underline_thickness * perUnit;
        // A font may have no OS/2 table, or an older one without an x-height; half the ascent
        // stands in.
        m.xHeight = os2 && os2->sxHeight > 0 ? os2->sxHeight * perUnit : m.ascent * 0.5;
    } else {
        selectSize(face, pointSize);
        const double ppem = std::max(1.0, strikePixelSize(face));
        // Strike metrics are in 1/64 pixels of that strike; k brings them to points, for example
        // 1/8 for a 128-pixel strike at 16 points.
        const double k = pointSize / ppem;
        m.ascent = face->size->metrics.ascender / 64.0 * k;
        m.descent = -face->size->metrics.descender / 64.0 * k;
        m.leading = std::max(0.0, face->size->metrics.height / 64.0 * k - m.ascent - m.descent);
        m.underlineThickness = pointSize / 14;
        m.underlinePosition = -m.descent / 2;
        m.xHeight = m.ascent * 0.5;
    }
    return f;
}

FontFace::~FontFace() {
    // The HarfBuzz font goes first and drops its reference while face_ still holds one, which
    // leaves the final release to FT_Done_Face under the lock.
    if (hbFont_) hb_font_destroy(hbFont_);
    if (face_) {
        std::lock_guard lock(libraryMutex());
        FT_Done_Face(face_);
    }
}

std::uint32_t FontFace::glyphFor(char32_t scalar) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(hbFont_, scalar, &glyph) ? glyph : 0;
}

double FontFace::advance(std::uint32_t glyph) const {
    return hb_font_get_glyph_h_advance(hbFont_, glyph) / 64.0;
}

// HarfBuzz measures down from the top edge: a top of 10 and a height of -12 give minY -2 and
// height 12.
GlyphBounds FontFace::bounds(std::uint32_t glyph) const {
    hb_glyph_extents_t e{};
    if (!hb_font_get_glyph_extents(hbFont_, glyph, &e)) return {};
    // HarfBuzz: y_bearing is the top, height negative downwards.
    return {e.x_bearing / 64.0, (e.y_bearing + e.height) / 64.0, e.width / 64.0, -e.height / 64.0};
}

GlyphBitmap FontFace::rasterize(std::uint32_t glyph, double pixelSize, bool smoothing) const {
    // The selected size and the glyph slot belong to the face and are overwritten by the next
    // call, so the lock is held until the pixels are copied.
    std::lock_guard lock(rasterMutex_);
    GlyphBitmap out;
    if (rasterSize_ != pixelSize) {
        selectSize(face_, pixelSize);
        rasterSize_ = pixelSize;
    }
    const FT_Int32 flags = color_      ? (FT_LOAD_COLOR | FT_LOAD_DEFAULT)
                           : smoothing ? FT_LOAD_TARGET_LIGHT
                                       : FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face_, glyph, flags) != 0) return out;
    const FT_Render_Mode mode = smoothing || color_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    // Strike glyphs arrive as bitmaps already; only other formats need rendering. A failure here
    // or in loading returns an empty bitmap.
    if (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face_->glyph, mode) != 0)
        return out;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = face_->glyph->bitmap_left;
    out.top = face_->glyph->bitmap_top;
    if (!FT_IS_SCALABLE(face_)) {
        const double strike = strikePixelSize(face_);
        // A 128-pixel strike wanted at 32 pixels gives 0.25.
        out.pixelScale = strike > 0 ? pixelSize / strike : 1;
    }
    // The bitmap's own format decides, not the face's colour flag, as a colour font can also hold
    // plain outlines. Rows are copied one by one because pitch may include padding that the output
    // leaves out.
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        out.color = true;
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
        for (int y = 0; y < out.height; ++y)
            std::memcpy(&out.pixels[static_cast<std::size_t>(y) * out.width * 4],
                        bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                        static_cast<std::size_t>(out.width) * 4);
    } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            std::memcpy(&out.pixels[static_cast<std::size_t>(y) * out.width],
                        bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                        static_cast<std::size_t>(out.width));
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Eight pixels share a byte, leftmost in the high bit: x = 10 tests 0x20 in byte 1.
        // Widening to 0 or 255 gives the same layout as a gray mask.
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                    (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    } else {
        // No pixels were copied for other formats, so the size is cleared to match the empty
        // buffer.
        out.width = out.height = 0;
    }
    return out;
}

}  // namespace tervix::render

#include "tervix/render/font_set.h"

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace tervix::render {

namespace {

// Far above the characters a font set meets in practice (every CJK
// ideograph, Hangul syllable and emoji in all four styles fits), so a
// resolved character is not looked up again; the bound only caps a stream
// made to visit every code point.
constexpr std::size_t fallbackCacheLimit = 1 << 18;

struct Match {
    std::string path;
    int index = 0;
};

Match firstFile(FcPattern* pattern) {
    Match m;
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file)
        m.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &m.index);
    return m;
}

}  // namespace

Result<std::shared_ptr<FontSet>> FontSet::load(const std::string& family, double pointSize,
                                               double scale) {
    if (!(pointSize > 0) || !(scale > 0)) return Error("font size and scale must be positive");
    if (!FcInit()) return Error("fontconfig cannot be initialised");
    auto set = std::make_shared<FontSet>();
    set->pointSize_ = pointSize;
    set->scale_ = scale;
    set->normal_ = set->openMatch(family, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN);
    if (!set->normal_) return Error("no font matches \"" + family + "\"");
    set->bold_ = set->openMatch(family, FC_WEIGHT_BOLD, FC_SLANT_ROMAN);
    set->italic_ = set->openMatch(family, FC_WEIGHT_REGULAR, FC_SLANT_ITALIC);
    set->boldItalic_ = set->openMatch(family, FC_WEIGHT_BOLD, FC_SLANT_ITALIC);
    if (!set->bold_) set->bold_ = set->normal_;
    if (!set->italic_) set->italic_ = set->normal_;
    if (!set->boldItalic_) set->boldItalic_ = set->bold_;

    const FontFace& n = *set->normal_;
    const std::uint32_t m = n.glyphFor(U'M');
    const double advance = m ? n.advance(m) : pointSize * 0.6;
    const FontMetrics& fm = n.metrics();
    set->cell_.width = std::max(1.0, std::round(advance * scale)) / scale;
    set->cell_.height =
        std::max(1.0, std::ceil((fm.ascent + fm.descent + fm.leading) * scale)) / scale;
    return set;
}

const std::shared_ptr<FontFace>& FontSet::face(bool isBold, bool isItalic) const {
    if (isBold && isItalic) return boldItalic_;
    if (isBold) return bold_;
    if (isItalic) return italic_;
    return normal_;
}

std::shared_ptr<FontFace> FontSet::openFile(const std::string& path, int index) {
    auto key = std::make_pair(path, index);
    if (auto it = files_.find(key); it != files_.end()) return it->second;
    auto face = FontFace::open(path, index, pointSize_);
    std::shared_ptr<FontFace> result = face ? face.value() : nullptr;
    files_.emplace(key, result);
    return result;
}

std::shared_ptr<FontFace> FontSet::openMatch(const std::string& family, int weight, int slant) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) return nullptr;
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    FcPatternAddDouble(pattern, FC_SIZE, pointSize_);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    const Match m = firstFile(match);
    FcPatternDestroy(match);
    return m.path.empty() ? nullptr : openFile(m.path, m.index);
}

const FontFace& FontSet::faceFor(const FontFace& base, char32_t scalar, bool emojiPresentation) {
    if (!emojiPresentation && base.hasGlyph(scalar)) return base;
    const FallbackKey key{base.id(), scalar, emojiPresentation};
    if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return *it->second;
    if (fallbacks_.size() >= fallbackCacheLimit) fallbacks_.clear();

    const FontFace* chosen = nullptr;
    if (FcFontSet* fonts = fallbackOrder(emojiPresentation)) {
        for (int i = 0; i < fonts->nfont && !chosen; ++i) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, scalar))
                continue;
            const Match m = firstFile(fonts->fonts[i]);
            if (auto face = openFile(m.path, m.index); face && face->hasGlyph(scalar))
                chosen = face.get();
        }
    }
    if (!chosen) chosen = base.hasGlyph(scalar) ? &base : normal_.get();
    fallbacks_.emplace(key, chosen);
    return *chosen;
}

void FontSet::FontSetDeleter::operator()(FcFontSet* fonts) const {
    FcFontSetDestroy(fonts);
}

FcFontSet* FontSet::fallbackOrder(bool emojiPresentation) {
    auto& order = fallbackOrder_[emojiPresentation ? 1 : 0];
    if (order) return order.get();
    // The pattern a single character's search would use, but for the
    // character: its charset only sets apart the fonts that have it, which
    // the walk checks itself.
    FcPattern* pattern = FcPatternCreate();
    if (emojiPresentation) {
        FcPatternAddBool(pattern, FC_COLOR, FcTrue);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
    }
    FcPatternAddDouble(pattern, FC_SIZE, pointSize_);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    order.reset(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result));
    FcPatternDestroy(pattern);
    return order.get();
}

}  // namespace tervix::render

// fontconfig keeps the configuration it parsed at FcInit for the life of the
// process, and a Qt Widgets application keeps its colormap and two small
// objects of its start-up; under the leak checker none is a leak of ours.
// (One list per process, so the view's Qt leaks are named here too.)
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:QColormap::initialize\n"
           "leak:QApplicationPrivate::initialize\n";
}

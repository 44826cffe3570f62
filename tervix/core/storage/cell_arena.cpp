/*
 * Packs characters with their attributes into one-word cells and unpacks them again, keeping what
 * does not fit in the word, namely attributes and clusters of several scalars, in tables that
 * cells refer to by number. A lookup tries a small cache, then an open-addressed hash table, and
 * at last appends a new record. Records stay unchanged until the whole arena is reset, so a number
 * keeps its meaning and a snapshot copy catches up by copying the tail. Number 0 stands for the
 * default attribute or for no cluster. When a table is full, packing falls back to the default
 * attribute or to a single scalar.
 */
#include "tervix/core/storage/cell_arena.h"

#include <algorithm>

#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

constexpr std::uint32_t replacementCharacter = 0xFFFD;
// Ids travel in the cell's content field, so the constructor clamps the cluster capacity to this
// value.
constexpr std::uint32_t maxGraphemeId = 0xFFFFFF;

// Lives outside any arena, so attribute() can return a reference to it for an index that has no
// record.
const Attribute kDefaultAttribute{};

// Codes 0 to 6 are stored as they are; a 7 becomes 0 here, while replaceContent refuses a cell
// that carries it.
std::uint8_t storedSemanticCode(std::uint8_t code) {
    return code <= 6 ? code : 0;
}

// True for an empty span as well, so callers test for emptiness separately.
bool allValid(std::span<const std::uint32_t> scalars) {
    return std::all_of(scalars.begin(), scalars.end(), isValidScalar);
}

std::uint32_t firstValidOrReplacement(std::span<const std::uint32_t> scalars) {
    const auto found = std::find_if(scalars.begin(), scalars.end(), isValidScalar);
    return found == scalars.end() ? replacementCharacter : *found;
}

// The attribute a background-only blank stands for.
Attribute backgroundOnlyAttribute(PackedCell cell) {
    // Red is the lowest byte, the order packScalar writes: red 0x11, green 0x22, blue 0x33 is
    // content 0x332211. InternedAttributeKey::colorCode puts red highest, so the two forms cannot
    // be exchanged.
    const std::uint32_t content = cell.content();
    const auto background =
        cell.tag() == PackedCell::tagPaletteBlank
            ? Attribute::Color::ansi256(static_cast<std::uint8_t>(content & 0xFF))
            : Attribute::Color::trueColor(static_cast<std::uint8_t>(content & 0xFF),
                                          static_cast<std::uint8_t>((content >> 8) & 0xFF),
                                          static_cast<std::uint8_t>((content >> 16) & 0xFF));
    return Attribute(Attribute::Color::defaultColor(), background, CharacterStyle::none);
}

// Treats every tag from tagPaletteBlank upwards as background-only; a new tag numbered above it
// would be taken for one too.
bool isBackgroundOnly(PackedCell cell) {
    return cell.tag() >= PackedCell::tagPaletteBlank;
}

// Scalars of a character given as char32_t, seen as the table's key type.
std::span<const std::uint32_t> asScalars(std::u32string_view character) {
    // The span borrows the caller's characters without copying; appendGrapheme copies them when a
    // cluster is stored.
    static_assert(sizeof(char32_t) == sizeof(std::uint32_t));
    return {reinterpret_cast<const std::uint32_t*>(character.data()), character.size()};
}

}  // namespace

// Gives each kind of colour its own range, so different colours never share a code. Palette entry
// 5 is 0x2000005 and red 255, green 128, blue 0 is 0x3FF8000. The largest code, 0x3FFFFFF, fills
// 26 bits, which is the room the key gives a colour.
std::uint32_t InternedAttributeKey::colorCode(const Attribute::Color& color) {
    using Kind = Attribute::Color::Kind;
    switch (color.kind()) {
        case Kind::defaultColor:
            return 0;
        case Kind::defaultInvertedColor:
            return 0x1000000;
        case Kind::ansi256:
            return 0x2000000 + color.code();
        case Kind::trueColor:
            return 0x3000000 + (std::uint32_t{color.red()} << 16) +
                   (std::uint32_t{color.green()} << 8) + color.blue();
    }
    return 0;
}

InternedAttributeKey InternedAttributeKey::of(const Attribute& attribute) {
    InternedAttributeKey key;
    // Foreground takes bits 0 to 25, background 26 to 51, the style starts at 52 and the underline
    // style takes the top four bits. A field that outgrew its room would run into the next and
    // make different attributes compare equal.
    key.word0 = std::uint64_t{colorCode(attribute.fg)} |
                (std::uint64_t{colorCode(attribute.bg)} << 26) |
                (std::uint64_t{attribute.style.rawValue} << 52) |
                (std::uint64_t{static_cast<std::uint8_t>(attribute.underlineStyle) & 0xFu} << 60);
    if (attribute.underlineColor) {
        // Bit 26 lies above any colour code and records that an underline colour is present;
        // without it an explicit default colour, code 0, would look like none at all.
        key.word1 = colorCode(*attribute.underlineColor) | 0x4000000u;
    }
    return key;
}

namespace {

// Must be a power of two, because probing wraps with size - 1 as a mask; growing by doubling keeps
// it so.
constexpr std::size_t kInitialSlots = 64;

// Clusters are a few scalars: a plain loop beats a call to memcmp.
bool sameScalars(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Spreads every input bit over the low bits, which pick a table slot.
std::uint64_t mixBits(std::uint64_t h) {
    // A multiplication carries bits only upwards, so the shifts in between bring the high half
    // back down to where the slot is chosen.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

}  // namespace

// The style capacity leaves out the default record, so with 0xFFFF styles the highest index still
// fits in 16 bits. The block capacity is rounded up, so a partly used last block counts as a whole
// one, and it is 1 when no clusters are allowed.
CellArena::CellArena(int styleCapacity, int graphemeCapacity)
    : identity_(std::make_shared<const Identity>()),
      attributeCapacity_(std::clamp(styleCapacity, 0, 0xFFFF)),
      graphemeCapacity_(std::clamp(graphemeCapacity, 0, static_cast<int>(maxGraphemeId))),
      graphemeBlockCapacity_(graphemeCapacity > 0
                                 ? (graphemeCapacity_ + graphemeBlockSize - 1) / graphemeBlockSize
                                 : 1) {
    // Reserved once so that records never move; pages not yet written are
    // never touched.
    attributes_.reserve(static_cast<std::size_t>(attributeCapacity_) + 1);
    // Takes index 0, which intern returns for the default attribute and packing uses when the
    // table is full. attributes_ and attributeKeys_ run in parallel from here on.
    attributes_.push_back(kDefaultAttribute);
    attributeKeys_.push_back(InternedAttributeKey{});
    attributeSlots_.assign(kInitialSlots, 0);
    graphemeSlots_.assign(kInitialSlots, GraphemeSlot{});
}

// Copies the records needed to read cells but not the keys or hash slots, so this arena can unpack
// and cannot look up or add. It gets an identity of its own and holds the source's, which keeps
// that object alive and makes comparing the pointers reliable.
CellArena::CellArena(SnapshotTag, const CellArena& source)
    : identity_(std::make_shared<const Identity>()),
      attributeCapacity_(source.attributeCapacity_),
      attributeCountValue_(source.attributeCountValue_),
      graphemeCapacity_(source.graphemeCapacity_),
      graphemeBlockCapacity_(source.graphemeBlockCapacity_),
      allocatedGraphemeBlockCount_(source.allocatedGraphemeBlockCount_),
      graphemeCountValue_(source.graphemeCountValue_),
      graphemePool_(source.graphemePool_),
      graphemeStarts_(source.graphemeStarts_),
      snapshotSourceIdentity_(source.identity_),
      isSnapshotCopy_(true) {
    // Copying a vector does not carry over its spare capacity, so the room is reserved again;
    // synchronizeSnapshotPrefix can then append without moving records.
    attributes_.reserve(static_cast<std::size_t>(attributeCapacity_) + 1);
    attributes_.assign(source.attributes_.begin(),
                       source.attributes_.begin() + source.attributeCountValue_);
}

std::shared_ptr<CellArena> CellArena::snapshotOf(const CellArena& source) {
    return std::make_shared<CellArena>(SnapshotTag{}, source);
}

// Cells packed before this call lose their meaning: their numbers read as the default attribute or
// as no scalars, and later as whatever new record takes the same number. No line that is still
// shown may depend on them.
void CellArena::resetForReuse() {
    // A snapshot copy that refers to the old identity must not take this
    // arena for its source.
    if (identity_.use_count() > 1) identity_ = std::make_shared<const Identity>();
    // Shrinking to one element keeps the default record at index 0 and also the reserved memory,
    // so records added later still do not move.
    attributes_.resize(1);
    attributeKeys_.resize(1);
    attributeCountValue_ = 1;
    std::fill(attributeSlots_.begin(), attributeSlots_.end(), std::uint16_t{0});
    graphemePool_.clear();
    // The remaining element is the offset 0 at which the first cluster starts.
    graphemeStarts_.resize(1);
    graphemeCountValue_ = 0;
    allocatedGraphemeBlockCount_ = 0;
    std::fill(graphemeSlots_.begin(), graphemeSlots_.end(), GraphemeSlot{});
    graphemeCache_.fill(GraphemeSlot{});
    // A hit in this cache compares just the key and never looks at the records, so an entry left
    // behind would hand out an index that no longer exists.
    attributeCache_.fill(AttributeCacheEntry{});
    joinMemo_.clear();
}

// Tells whether cells packed by the source read the same here. Comparing counts is enough because
// records are only appended while the identity stays the same: a copy with 5 attributes does not
// serve a source with 7 until it is synchronised.
bool CellArena::preservesEncoding(const CellArena& from) const {
    return isSnapshotCopy_ && snapshotSourceIdentity_ == from.identity_ &&
           attributeCountValue_ >= from.attributeCountValue_ &&
           graphemeCountValue_ >= from.graphemeCountValue_;
}

// Appends what the source has gained since the copy was made or last synchronised. All checks come
// before the first change, so a false result leaves this arena as it was.
bool CellArena::synchronizeSnapshotPrefix(const CellArena& from) {
    if (!isSnapshotCopy_ || snapshotSourceIdentity_ != from.identity_) return false;
    if (from.attributeCountValue_ < attributeCountValue_ ||
        from.graphemeCountValue_ < graphemeCountValue_) {
        return false;
    }
    // The attribute count includes the default record, hence the + 1. Staying within it also keeps
    // the append below inside the reserved memory.
    if (from.attributeCountValue_ > attributeCapacity_ + 1 ||
        from.graphemeCountValue_ > static_cast<std::uint32_t>(graphemeCapacity_)) {
        return false;
    }
    // With 5 records here and 7 in the source, this copies those at index 5 and 6.
    attributes_.insert(attributes_.end(), from.attributes_.begin() + attributeCountValue_,
                       from.attributes_.begin() + from.attributeCountValue_);
    attributeCountValue_ = from.attributeCountValue_;
    // The offset after the last cluster is where this pool ends. With 2 clusters here and 4 in the
    // source, the scalars from offset [2] up to offset [4] are copied, and then the offsets [3]
    // and [4]. graphemeCountValue_ must still hold the old count for both steps.
    graphemePool_.insert(graphemePool_.end(),
                         from.graphemePool_.begin() + graphemeStarts_[graphemeCountValue_],
                         from.graphemePool_.begin() + from.graphemeStarts_[from.graphemeCountValue_]);
    graphemeStarts_.insert(graphemeStarts_.end(),
                           from.graphemeStarts_.begin() + graphemeCountValue_ + 1,
                           from.graphemeStarts_.begin() + from.graphemeCountValue_ + 1);
    graphemeCountValue_ = from.graphemeCountValue_;
    allocatedGraphemeBlockCount_ = std::max(allocatedGraphemeBlockCount_,
                                            from.allocatedGraphemeBlockCount_);
    return true;
}

// The shift leaves the ten highest bits, so the result lies in 0 to 1023 and attributeCache_ must
// have an entry for each.
int CellArena::attributeCacheSlot(const InternedAttributeKey& key) {
    const std::uint64_t mixed = (key.word1 * 0x9E3779B97F4A7C15ULL) ^ key.word0;
    return static_cast<int>((mixed * 0xBF58476D1CE4E5B9ULL) >> 54);
}

std::uint64_t CellArena::hashAttributeKey(const InternedAttributeKey& key) {
    // The second word is mixed before it meets the first, so that equal changes in both words do
    // not cancel out.
    return mixBits(key.word0 ^ mixBits(key.word1 + 0x9E3779B97F4A7C15ULL));
}

namespace {

// Keeps 16 high hash bits beside the index: bits 0xABCD and index 5 give 0xABCD0005. Index 0 is
// never put in the table, so a stored slot is never 0 and 0 can mean empty.
std::uint32_t attributeSlot(std::uint16_t index, std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 48) << 16 | index;
}

}  // namespace

// Returns 0 when the key is not in the table, which cannot be confused with a match because the
// default attribute is never inserted.
std::uint16_t CellArena::findAttribute(const InternedAttributeKey& key, std::uint64_t hash) const {
    if (attributeSlots_.empty()) return 0;
    const std::size_t mask = attributeSlots_.size() - 1;
    const std::uint32_t tag = attributeSlot(0, hash);
    // Ends because the table is at most half full, so every probe sequence meets an empty slot.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = attributeSlots_[at];
        if (slot == 0) return 0;
        const auto index = static_cast<std::uint16_t>(slot);
        // The hash bits rule out most strangers without reading their keys; equal bits prove
        // nothing, so the key decides.
        if ((slot & 0xFFFF0000u) == tag && attributeKeys_[index] == key) return index;
    }
}

// Does not look for the key first: the caller must know it is absent, and a free slot must exist.
void CellArena::insertAttributeSlot(std::uint16_t index, std::uint64_t hash) {
    const std::size_t mask = attributeSlots_.size() - 1;
    std::size_t at = hash & mask;
    while (attributeSlots_[at] != 0)
        at = (at + 1) & mask;
    attributeSlots_[at] = attributeSlot(index, hash);
}

void CellArena::growAttributeSlots() {
    attributeSlots_.assign(attributeSlots_.size() * 2, 0);
    // Hashes are computed again from the keys because a slot holds just part of one. Index 0 is
    // left out, as intern answers for it before any lookup.
    for (int index = 1; index < attributeCountValue_; ++index) {
        insertAttributeSlot(static_cast<std::uint16_t>(index),
                            hashAttributeKey(attributeKeys_[static_cast<std::size_t>(index)]));
    }
}

// Expects that the caller has checked the capacity and that this is not a snapshot copy.
std::uint16_t CellArena::addAttribute(const Attribute& attribute, const InternedAttributeKey& key,
                                      std::uint64_t hash) {
    const auto index = static_cast<std::uint16_t>(attributeCountValue_);
    attributes_.push_back(attribute);
    attributeKeys_.push_back(key);
    ++attributeCountValue_;
    // The count is raised first, so growing also enters the new record and it must not be inserted
    // a second time. With 64 slots, a count of 32 still fits and 33 doubles the table to 128.
    if (static_cast<std::size_t>(attributeCountValue_) * 2 > attributeSlots_.size()) {
        growAttributeSlots();
    } else {
        insertAttributeSlot(index, hash);
    }
    // Stored plus one so that a zeroed entry reads as empty.
    attributeCache_[attributeCacheSlot(key)] = {key.word0, key.word1, std::uint32_t{index} + 1};
    return index;
}

// Returns no value when the attribute is new and cannot be added. On a snapshot copy that includes
// attributes it holds a record of, since the copy has no table to find them in.
std::optional<std::uint16_t> CellArena::intern(const Attribute& attribute) {
    const auto key = InternedAttributeKey::of(attribute);
    if (key.word0 == 0 && key.word1 == 0) return std::uint16_t{0};

    // Each key has one place in the cache, and a newcomer simply replaces what was there; the hash
    // table still knows the old one.
    auto& slot = attributeCache_[attributeCacheSlot(key)];
    if (slot.identifierPlusOne != 0 && slot.word0 == key.word0 && slot.word1 == key.word1) {
        return static_cast<std::uint16_t>(slot.identifierPlusOne - 1);
    }
    const std::uint64_t hash = hashAttributeKey(key);
    if (const std::uint16_t found = findAttribute(key, hash); found != 0) {
        slot = {key.word0, key.word1, std::uint32_t{found} + 1};
        return found;
    }
    // The count includes the default record: with a capacity of 2, indexes 1 and 2 are given out,
    // after which the count is 3 and the table is full.
    if (isSnapshotCopy_ || attributeCountValue_ > attributeCapacity_) return std::nullopt;
    return addAttribute(attribute, key, hash);
}

// Skips the search, so the caller must know the attribute is not stored yet. A repeated one would
// get a second index, and cells that look the same would differ as words.
std::optional<std::uint16_t> CellArena::internUnseen(const Attribute& attribute) {
    const auto key = InternedAttributeKey::of(attribute);
    if (key.word0 == 0 && key.word1 == 0) return std::uint16_t{0};
    if (isSnapshotCopy_ || attributeCountValue_ > attributeCapacity_) return std::nullopt;
    return addAttribute(attribute, key, hashAttributeKey(key));
}

std::uint32_t CellArena::hashScalars(std::span<const std::uint32_t> scalars) {
    // Two scalars per step: most clusters are a base and one or two marks.
    std::uint64_t h = scalars.size();
    // The length seeds the hash, so a cluster and the same cluster with a trailing 0 start
    // differently. Three scalars take one paired step, and the last is mixed in alone.
    std::size_t i = 0;
    for (; i + 1 < scalars.size(); i += 2) {
        h = (h ^ (std::uint64_t{scalars[i]} | (std::uint64_t{scalars[i + 1]} << 32))) *
            0x9E3779B97F4A7C15ULL;
        h ^= h >> 32;
    }
    if (i < scalars.size()) h = (h ^ scalars[i]) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(mixBits(h));
}

// Returns 0 when the cluster is unknown; real ids start at 1.
std::uint32_t CellArena::findGrapheme(std::span<const std::uint32_t> scalars,
                                      std::uint32_t hash) const {
    if (graphemeSlots_.empty()) return 0;
    const std::size_t mask = graphemeSlots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const GraphemeSlot slot = graphemeSlots_[at];
        if (slot.id == 0) return 0;
        // The stored hash is compared first, so the pool is read just for likely matches.
        if (slot.hash == hash && sameScalars(graphemeScalars(slot.id), scalars)) return slot.id;
    }
}

void CellArena::insertGraphemeSlot(std::uint32_t id, std::uint32_t hash) {
    const std::size_t mask = graphemeSlots_.size() - 1;
    std::size_t at = hash & mask;
    while (graphemeSlots_[at].id != 0)
        at = (at + 1) & mask;
    graphemeSlots_[at] = {id, hash};
}

// Rebuilds the table from the pool, including the cluster addGrapheme has just appended.
void CellArena::growGraphemeSlots() {
    graphemeSlots_.assign(graphemeSlots_.size() * 2, GraphemeSlot{});
    for (std::uint32_t id = 1; id <= graphemeCountValue_; ++id)
        insertGraphemeSlot(id, hashScalars(graphemeScalars(id)));
}

// The scalars must not lie in this arena's own pool, since inserting may move it while they are
// being read.
void CellArena::appendGrapheme(std::span<const std::uint32_t> scalars) {
    graphemePool_.insert(graphemePool_.end(), scalars.begin(), scalars.end());
    // Records where the cluster ends, which is where the next begins: clusters of 2 and 3 scalars
    // give offsets 0, 2, 5, and id 2 reads from 2 up to 5.
    graphemeStarts_.push_back(static_cast<std::uint32_t>(graphemePool_.size()));
    // Uses the count before it is raised, so the first cluster falls in block 0. Blocks are merely
    // counted; the scalars lie in one contiguous pool.
    const int block = static_cast<int>(graphemeCountValue_ / graphemeBlockSize);
    allocatedGraphemeBlockCount_ = std::max(allocatedGraphemeBlockCount_, block + 1);
    ++graphemeCountValue_;
}

std::uint32_t CellArena::addGrapheme(std::span<const std::uint32_t> scalars, std::uint32_t hash) {
    appendGrapheme(scalars);
    const std::uint32_t id = graphemeCountValue_;
    if (std::size_t{graphemeCountValue_} * 2 > graphemeSlots_.size()) {
        growGraphemeSlots();
    } else {
        insertGraphemeSlot(id, hash);
    }
    // The top eight hash bits choose one of 256 cache entries, while the table uses the low bits.
    graphemeCache_[hash >> 24] = {id, hash};
    return id;
}

// Returns no value for an empty cluster, for a new one when the arena is full, and for any cluster
// on a snapshot copy. Callers then store a single scalar instead.
std::optional<std::uint32_t> CellArena::intern(std::span<const std::uint32_t> graphemes) {
    if (graphemes.empty()) return std::nullopt;
    const std::uint32_t hash = hashScalars(graphemes);
    GraphemeSlot& recent = graphemeCache_[hash >> 24];
    // An empty entry has id 0, whose scalars are empty: never a match.
    if (recent.hash == hash && sameScalars(graphemeScalars(recent.id), graphemes)) return recent.id;
    if (const std::uint32_t found = findGrapheme(graphemes, hash); found != 0) {
        recent = {found, hash};
        return found;
    }
    if (isSnapshotCopy_) return std::nullopt;
    if (graphemeCountValue_ >= static_cast<std::uint32_t>(graphemeCapacity_)) return std::nullopt;
    return addGrapheme(graphemes, hash);
}

// As for attributes, the caller must know that the cluster is new; a duplicate would receive a
// second id.
std::optional<std::uint32_t> CellArena::internUnseen(std::span<const std::uint32_t> graphemes) {
    if (graphemes.empty() || isSnapshotCopy_) return std::nullopt;
    if (graphemeCountValue_ >= static_cast<std::uint32_t>(graphemeCapacity_)) return std::nullopt;
    return addGrapheme(graphemes, hashScalars(graphemes));
}

std::optional<PackedCell> CellArena::packScalar(const Attribute& attribute, std::uint32_t scalar,
                                                std::uint8_t widthState, bool isProtected,
                                                std::uint16_t payloadCode,
                                                std::uint8_t semanticCode) {
    // A blank under a plain attribute carries its palette or RGB background in the content field,
    // so it uses up no attribute record. A default background takes the ordinary path below.
    if (scalar == 0 && attribute.isPlain()) {
        const auto& bg = attribute.bg;
        if (bg.kind() == Attribute::Color::Kind::ansi256) {
            return PackedCell::make(PackedCell::tagPaletteBlank, bg.code(), 0, widthState,
                                    isProtected, payloadCode, semanticCode);
        }
        if (bg.kind() == Attribute::Color::Kind::trueColor) {
            const std::uint32_t rgb = std::uint32_t{bg.red()} | (std::uint32_t{bg.green()} << 8) |
                                      (std::uint32_t{bg.blue()} << 16);
            return PackedCell::make(PackedCell::tagRgbBlank, rgb, 0, widthState, isProtected,
                                    payloadCode, semanticCode);
        }
    }
    // With the attribute table full the character is kept and shown with the default attribute.
    const std::uint16_t index = intern(attribute).value_or(0);
    return PackedCell::make(PackedCell::tagScalar, scalar, index, widthState, isProtected,
                            payloadCode, semanticCode);
}

// Returns no value for a width state above 3 or an invalid single code, but stores an out-of-range
// semantic code as 0.
std::optional<PackedCell> CellArena::pack(const CharData& value) {
    if (value.widthStateCode > 3) return std::nullopt;
    const std::uint8_t semanticCode = storedSemanticCode(value.semanticContentCode);
    if (value.graphemeScalarValues) {
        const std::span<const std::uint32_t> scalars(*value.graphemeScalarValues);
        const std::uint16_t index = intern(value.attribute).value_or(0);
        const auto id = intern(scalars);
        // Without an id one scalar stands for the cluster: the first valid one, or U+FFFD when
        // there is none, which is also what an empty cluster becomes.
        if (!id) {
            return PackedCell::make(PackedCell::tagScalar, firstValidOrReplacement(scalars), index,
                                    value.widthStateCode, value.isProtected, value.payload.code,
                                    semanticCode);
        }
        if (*id > maxGraphemeId) return std::nullopt;
        const auto cell =
            PackedCell::make(PackedCell::tagGrapheme, *id, index, value.widthStateCode,
                             value.isProtected, value.payload.code, semanticCode);
        if (!cell.hasValidEncoding()) return std::nullopt;
        return cell;
    }
    // Tested before the cast, which would turn a negative code into a large positive number.
    if (value.code < 0) return std::nullopt;
    const auto scalar = static_cast<std::uint32_t>(value.code);
    if (!isValidScalar(scalar)) return std::nullopt;
    return packScalar(value.attribute, scalar, value.widthStateCode, value.isProtected,
                      value.payload.code, semanticCode);
}

// Stricter than packing a CharData: a semantic code above 6 is refused rather than stored as 0,
// and one invalid scalar rejects the whole character.
std::optional<PackedCell> CellArena::pack(const Attribute& attribute, std::u32string_view character,
                                          PackedCell::WidthState widthState,
                                          std::uint16_t payloadCode,
                                          std::uint8_t semanticContentCode, bool isProtected) {
    const auto widthCode = static_cast<std::uint8_t>(widthState);
    if (semanticContentCode > 6 || widthCode > 3 || character.empty()) return std::nullopt;
    const auto scalars = asScalars(character);
    if (!allValid(scalars)) return std::nullopt;
    if (scalars.size() == 1) {
        return packScalar(attribute, scalars.front(), widthCode, isProtected, payloadCode,
                          semanticContentCode);
    }
    const std::uint16_t index = intern(attribute).value_or(0);
    if (const auto id = intern(scalars)) {
        return PackedCell::make(PackedCell::tagGrapheme, *id, index, widthCode, isProtected,
                                payloadCode, semanticContentCode);
    }
    // No room for the cluster: the base character stays and the rest is dropped, so e with a
    // combining acute is stored as plain e.
    return PackedCell::make(PackedCell::tagScalar, scalars.front(), index, widthCode, isProtected,
                            payloadCode, semanticContentCode);
}

CharData CellArena::unpack(PackedCell cell) const {
    CharData value;
    switch (cell.tag()) {
        case PackedCell::tagScalar:
            value.attribute = attribute(cell.attributeIndex());
            value.code = static_cast<std::int32_t>(cell.content());
            break;
        case PackedCell::tagGrapheme: {
            value.attribute = attribute(cell.attributeIndex());
            const auto scalars = graphemeScalars(cell.content());
            // An id this arena does not know leaves the character at its default and still
            // restores the attribute and the other fields.
            if (!scalars.empty()) {
                value.graphemeScalarValues.emplace(scalars.begin(), scalars.end());
                // The first scalar doubles as the code for readers that look at a single value.
                value.code = static_cast<std::int32_t>(scalars.front());
            }
            break;
        }
        default:
            value.attribute = backgroundOnlyAttribute(cell);
            break;
    }
    value.width = static_cast<std::int8_t>(cell.width());
    value.widthStateCode = cell.widthStateCode();
    value.payload = TinyAtom{cell.payloadCode()};
    value.semanticContentCode = storedSemanticCode(cell.semanticContentCode());
    value.isProtected = cell.isProtected();
    return value;
}

// Swaps the character and width and keeps the attribute, protection, payload and semantic bits.
// The cell must not be background-only, as its content is a colour and would be lost.
std::optional<PackedCell> CellArena::replaceContent(PackedCell cell,
                                                    std::span<const std::uint32_t> scalars,
                                                    PackedCell::WidthState widthState) {
    if (cell.semanticContentCode() == 7 || scalars.empty() || !allValid(scalars)) {
        return std::nullopt;
    }
    std::uint8_t tag = PackedCell::tagScalar;
    std::uint32_t content = scalars.front();
    if (scalars.size() > 1) {
        if (const auto id = intern(scalars)) {
            tag = PackedCell::tagGrapheme;
            content = *id;
        } else {
            content = firstValidOrReplacement(scalars);
        }
    }
    const std::uint64_t kept =
        cell.rawValue & (PackedCell::attributeMask | PackedCell::protectedMask |
                         PackedCell::payloadMask | PackedCell::semanticMask);
    // The new word is made with zeros in all the kept fields, so combining the two with a bitwise
    // or cannot blend old and new values.
    return PackedCell(
        kept | PackedCell::make(tag, content, 0, static_cast<std::uint8_t>(widthState), false, 0, 0)
                   .rawValue);
}

std::optional<PackedCell> CellArena::replacingContent(PackedCell cell,
                                                      std::u32string_view character,
                                                      PackedCell::WidthState widthState) {
    if (isBackgroundOnly(cell)) {
        return pack(backgroundOnlyAttribute(cell), character, widthState, cell.payloadCode(),
                    cell.semanticContentCode(), cell.isProtected());
    }
    return replaceContent(cell, asScalars(character), widthState);
}

std::optional<PackedCell> CellArena::replacingContent(PackedCell cell,
                                                      std::span<const std::uint32_t> scalars,
                                                      PackedCell::WidthState widthState) {
    if (isBackgroundOnly(cell)) {
        // Checked before the attribute is interned, so a refused call does not use up an attribute
        // record.
        if (cell.semanticContentCode() == 7 || scalars.empty() || !allValid(scalars)) {
            return std::nullopt;
        }
        // Content never goes into a background-only word: the attribute is
        // interned so the new character keeps the cell's background.
        const std::uint16_t index = intern(backgroundOnlyAttribute(cell)).value_or(0);
        // The width given here does not matter, because replaceContent sets it anew.
        const auto base = PackedCell::make(PackedCell::tagScalar, 0, index, 0, cell.isProtected(),
                                           cell.payloadCode(), cell.semanticContentCode());
        return replaceContent(base, scalars, widthState);
    }
    return replaceContent(cell, scalars, widthState);
}

// For a cluster already stored in this arena, which saves hashing it again; an id that is 0 or
// beyond the last cluster is refused.
std::optional<PackedCell> CellArena::replacingContentWithGrapheme(
    PackedCell cell, std::uint32_t id, PackedCell::WidthState widthState) {
    if (cell.semanticContentCode() == 7 || id == 0 || id > graphemeCountValue_) {
        return std::nullopt;
    }
    if (isBackgroundOnly(cell)) {
        const std::uint16_t index = intern(backgroundOnlyAttribute(cell)).value_or(0);
        cell = PackedCell::make(PackedCell::tagScalar, 0, index, 0, cell.isProtected(),
                                cell.payloadCode(), cell.semanticContentCode());
    }
    const std::uint64_t kept =
        cell.rawValue & (PackedCell::attributeMask | PackedCell::protectedMask |
                         PackedCell::payloadMask | PackedCell::semanticMask);
    return PackedCell(kept | PackedCell::make(PackedCell::tagGrapheme, id, 0,
                                              static_cast<std::uint8_t>(widthState), false, 0, 0)
                                 .rawValue);
}

// A background-only cell has no scalars and gives an empty list, while an ordinary blank gives the
// single value 0.
std::vector<std::uint32_t> CellArena::scalarValues(PackedCell cell) const {
    switch (cell.tag()) {
        case PackedCell::tagScalar:
            return {cell.content()};
        case PackedCell::tagGrapheme: {
            const auto scalars = graphemeScalars(cell.content());
            return {scalars.begin(), scalars.end()};
        }
        default:
            return {};
    }
}

// Builds the cell's cluster with one more scalar at its end and stores nothing: e and U+0301 give
// 0x65, 0x301. A background-only cell contributes nothing, so the new scalar stands alone.
std::vector<std::uint32_t> CellArena::scalarValues(PackedCell cell, std::uint32_t appending) const {
    std::vector<std::uint32_t> result;
    if (cell.tag() == PackedCell::tagScalar) {
        result = {cell.content(), appending};
    } else if (cell.tag() == PackedCell::tagGrapheme) {
        const auto scalars = graphemeScalars(cell.content());
        result.reserve(scalars.size() + 1);
        result.assign(scalars.begin(), scalars.end());
        result.push_back(appending);
    } else {
        result = {appending};
    }
    return result;
}

// Appends to out without clearing it, and adds something for every cell, even one with no readable
// character.
void CellArena::appendText(std::string& out, PackedCell cell) const {
    switch (cell.tag()) {
        case PackedCell::tagScalar: {
            const std::uint32_t scalar = cell.content();
            if (isValidScalar(scalar)) {
                appendUtf8(out, scalar);
            } else {
                out += ' ';
            }
            return;
        }
        case PackedCell::tagGrapheme: {
            const auto scalars = graphemeScalars(cell.content());
            // An unknown or damaged cluster becomes one space as a whole, rather than the part of
            // it that is valid.
            if (scalars.empty() || !allValid(scalars)) {
                out += ' ';
                return;
            }
            for (const auto scalar : scalars)
                appendUtf8(out, scalar);
            return;
        }
        default:
            // A background-only blank counts as NUL, not as a space, so a caller can still tell it
            // from a typed space.
            out += '\0';
            return;
    }
}

std::string CellArena::text(PackedCell cell) const {
    std::string out;
    appendText(out, cell);
    return out;
}

// The attribute may be interned here, so making a blank can add a record; when the table is full
// the blank gets the default attribute.
PackedCell CellArena::blankCell(const Attribute& attribute) {
    // Cannot fail: a NUL always packs.
    return *packScalar(attribute, 0, 0, false, 0, 0);
}

// The reference stays valid while more attributes are interned, because the records do not move,
// but not past resetForReuse.
const Attribute& CellArena::attribute(std::uint16_t index) const {
    if (index >= attributeCountValue_) return kDefaultAttribute;
    return attributes_[index];
}

// The span points into the pool, which may move when a cluster is added, so it must be used or
// copied before the next intern.
std::span<const std::uint32_t> CellArena::graphemeScalars(std::uint32_t id) const {
    if (id == 0 || id > graphemeCountValue_) return {};
    const std::uint32_t begin = graphemeStarts_[id - 1];
    return {graphemePool_.data() + begin, graphemeStarts_[id] - begin};
}

}  // namespace tervix

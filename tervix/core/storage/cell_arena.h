// The per-terminal intern store that gives packed cells their meaning:
// attribute records behind a 16-bit index and grapheme clusters behind a
// 24-bit id. Both buffers of a terminal share one arena; the render snapshot
// keeps a read-only copy that it brings up to date incrementally.
//
// Tables only grow: records and ids are never reclaimed, so every cell packed
// by an arena means the same thing for the arena's whole life, and a snapshot
// copy stays valid by copying only the tail its source added since. A
// terminal whose tables fill moves its live cells into a fresh arena instead
// (arena_compaction.h); the new arena has a new identity.
//
// Used only under the owning terminal's lock; a snapshot copy is refreshed
// under that lock and then read by renderers without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/char_data.h"
#include "tervix/core/storage/grapheme_join_memo.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

// The canonical form of an attribute, two words; the default attribute is
// (0, 0). Colours are reduced to 26-bit codes: default 0, default-inverted
// 0x1000000, palette 0x2000000 + index, RGB 0x3000000 + 0xRRGGBB.
struct InternedAttributeKey {
    std::uint64_t word0 = 0;  // fg 0-25, bg 26-51, style 52-59, underline style 60-63
    std::uint64_t word1 = 0;  // 0, or the underline colour's code with bit 26 set

    static std::uint32_t colorCode(const Attribute::Color& color);
    static InternedAttributeKey of(const Attribute& attribute);

    friend bool operator==(const InternedAttributeKey&, const InternedAttributeKey&) = default;
};


class CellArena {
  public:
    // A token compared by address only; held by shared pointer so that an
    // address cannot be reused while a snapshot still refers to it.
    struct Identity {
        char unused = 0;
    };

    struct AttributeCacheEntry {
        std::uint64_t word0 = 0;
        std::uint64_t word1 = 0;
        std::uint32_t identifierPlusOne = 0;  // 0 marks an empty slot
    };

    static constexpr int attributeCacheSize = 1024;
    static constexpr int graphemeCacheSize = 256;
    static constexpr int graphemeBlockSize = 256;
    // The capacity a terminal, a buffer or a line gives its own arena.
    static constexpr int defaultCapacity = 0xFFFF;
    // The most clusters a cell can name (its id has 24 bits).
    static constexpr int maximumGraphemeCapacity = 0xFFFFFF;

    // Capacities are the largest attribute index (at most 0xFFFF) and the
    // largest grapheme id (at most 0xFFFFFF).
    CellArena(int styleCapacity, int graphemeCapacity);

    struct SnapshotTag {};
    // A read-only copy of source (use snapshotOf).
    CellArena(SnapshotTag, const CellArena& source);
    static std::shared_ptr<CellArena> snapshotOf(const CellArena& source);

    CellArena(const CellArena&) = delete;
    CellArena& operator=(const CellArena&) = delete;

    // Empties the tables for use as a fresh arena of the same capacities,
    // keeping the storage they grew into; it gets a new identity unless
    // nothing else holds the old one. Not for snapshot copies.
    void resetForReuse();

    const std::shared_ptr<const Identity>& identity() const { return identity_; }
    const std::shared_ptr<const Identity>& snapshotSourceIdentity() const {
        return snapshotSourceIdentity_;
    }
    bool isSnapshotCopy() const { return isSnapshotCopy_; }

    int attributeCapacity() const { return attributeCapacity_; }
    int attributeCount() const { return attributeCountValue_; }
    int graphemeCapacity() const { return graphemeCapacity_; }
    int graphemeBlockCapacity() const { return graphemeBlockCapacity_; }
    int allocatedGraphemeBlockCount() const { return allocatedGraphemeBlockCount_; }
    std::uint32_t graphemeCount() const { return graphemeCountValue_; }
    // Records and ids that can still be handed out.
    int attributeRoom() const { return attributeCapacity_ + 1 - attributeCountValue_; }
    int graphemeRoom() const { return graphemeCapacity_ - static_cast<int>(graphemeCountValue_); }

    // True when this is a snapshot copy of `from` holding at least as many
    // records and ids: cells of `from` may then be copied word for word.
    bool preservesEncoding(const CellArena& from) const;
    // Copies what `from` added since this copy was made or last synchronised.
    // False means the caller must make a fresh copy.
    bool synchronizeSnapshotPrefix(const CellArena& from);

    // The attribute's index; nothing when the table is full or this is a
    // snapshot copy (which still interns the default attribute to 0).
    std::optional<std::uint16_t> intern(const Attribute& attribute);
    // The 1-based id of a cluster; nothing when the table is full, the
    // cluster is empty or this is a snapshot copy.
    std::optional<std::uint32_t> intern(std::span<const std::uint32_t> graphemes);
    // The same for an attribute or cluster the caller knows this arena does
    // not hold yet (compaction moves each record of an arena that holds it
    // once): no lookup. The default attribute is still 0.
    std::optional<std::uint16_t> internUnseen(const Attribute& attribute);
    std::optional<std::uint32_t> internUnseen(std::span<const std::uint32_t> graphemes);

    // Nothing when the value cannot be encoded.
    std::optional<PackedCell> pack(const CharData& value);
    // The same from components; a character is given as its scalars.
    std::optional<PackedCell> pack(const Attribute& attribute, std::u32string_view character,
                                   PackedCell::WidthState widthState, std::uint16_t payloadCode,
                                   std::uint8_t semanticContentCode, bool isProtected);
    CharData unpack(PackedCell cell) const;

    // New content and width state; attribute, payload, protection and
    // semantic code stay. A background-only blank gets a real attribute.
    std::optional<PackedCell> replacingContent(PackedCell cell, std::u32string_view character,
                                               PackedCell::WidthState widthState);
    std::optional<PackedCell> replacingContent(PackedCell cell,
                                               std::span<const std::uint32_t> scalars,
                                               PackedCell::WidthState widthState);
    // The same with content that is already an interned cluster; nothing
    // for an id not in use.
    std::optional<PackedCell> replacingContentWithGrapheme(PackedCell cell, std::uint32_t id,
                                                           PackedCell::WidthState widthState);

    std::vector<std::uint32_t> scalarValues(PackedCell cell) const;
    // The cell's scalars plus one more: how a combining mark joins the
    // previous cell.
    std::vector<std::uint32_t> scalarValues(PackedCell cell, std::uint32_t appending) const;

    // UTF-8 text of a cell: U+0000 for a blank, a space for content that is
    // not valid (an invalid scalar, a grapheme id not in use).
    std::string text(PackedCell cell) const;
    void appendText(std::string& out, PackedCell cell) const;

    // The blank that fills erased cells of this attribute: a background-only
    // word when the attribute allows it, else a NUL with the interned index
    // (0 when the table is full).
    PackedCell blankCell(const Attribute& attribute);

    // The attribute record at an index; the default attribute for an index
    // not in use.
    const Attribute& attribute(std::uint16_t index) const;
    // The stored scalars of a grapheme id; empty for an id not in use.
    std::span<const std::uint32_t> graphemeScalars(std::uint32_t id) const;

    // The print path's answers for joins of a scalar to a cell's content.
    GraphemeJoinMemo& joinMemo() { return joinMemo_; }

    // Where a key lives in the direct-mapped attribute cache.
    static int attributeCacheSlot(const InternedAttributeKey& key);
    const AttributeCacheEntry& attributeCacheEntry(int slot) const { return attributeCache_[slot]; }

  private:
    // A slot of the cluster table: an id (0 = empty) and its scalars' hash,
    // compared before the scalars themselves.
    struct GraphemeSlot {
        std::uint32_t id = 0;
        std::uint32_t hash = 0;
    };

    static std::uint64_t hashAttributeKey(const InternedAttributeKey& key);
    static std::uint32_t hashScalars(std::span<const std::uint32_t> scalars);
    std::uint16_t findAttribute(const InternedAttributeKey& key, std::uint64_t hash) const;
    std::uint16_t addAttribute(const Attribute& attribute, const InternedAttributeKey& key,
                               std::uint64_t hash);
    void insertAttributeSlot(std::uint16_t index, std::uint64_t hash);
    void growAttributeSlots();
    std::uint32_t findGrapheme(std::span<const std::uint32_t> scalars, std::uint32_t hash) const;
    std::uint32_t addGrapheme(std::span<const std::uint32_t> scalars, std::uint32_t hash);
    void insertGraphemeSlot(std::uint32_t id, std::uint32_t hash);
    void growGraphemeSlots();

    std::optional<PackedCell> packScalar(const Attribute& attribute, std::uint32_t scalar,
                                         std::uint8_t widthState, bool isProtected,
                                         std::uint16_t payloadCode, std::uint8_t semanticCode);
    std::optional<PackedCell> replaceContent(PackedCell cell,
                                             std::span<const std::uint32_t> scalars,
                                             PackedCell::WidthState widthState);
    void appendGrapheme(std::span<const std::uint32_t> scalars);

    std::shared_ptr<const Identity> identity_;
    int attributeCapacity_ = 0;
    std::vector<Attribute> attributes_;  // reserved to capacity + 1: records never move
    int attributeCountValue_ = 1;
    // The canonical key of every record, by index. Snapshot copies, which
    // never intern, keep none.
    std::vector<InternedAttributeKey> attributeKeys_;
    // Open addressing, linear probing, a power of two at most half full: an
    // attribute index in the low 16 bits and the top 16 bits of its key's
    // hash above, so that a probe reads a key only when those agree; 0 for an
    // empty slot (the default attribute is answered before the table).
    std::vector<std::uint32_t> attributeSlots_;
    int graphemeCapacity_ = 0;
    int graphemeBlockCapacity_ = 1;
    int allocatedGraphemeBlockCount_ = 0;
    std::uint32_t graphemeCountValue_ = 0;
    // The scalars of every cluster one after another: id k spans
    // graphemeStarts_[k - 1] up to graphemeStarts_[k]. A new cluster costs no
    // allocation of its own.
    std::vector<std::uint32_t> graphemePool_;
    std::vector<std::uint32_t> graphemeStarts_{0};
    // Open addressing over the pool, as for attributes; empty in snapshot copies.
    std::vector<GraphemeSlot> graphemeSlots_;
    // The last id found or made per hash bucket: clusters repeat in bursts
    // (a word's letters, a run of one emoji).
    std::array<GraphemeSlot, graphemeCacheSize> graphemeCache_{};
    std::array<AttributeCacheEntry, attributeCacheSize> attributeCache_{};
    GraphemeJoinMemo joinMemo_;
    std::shared_ptr<const Identity> snapshotSourceIdentity_;
    bool isSnapshotCopy_ = false;
};

}  // namespace tervix

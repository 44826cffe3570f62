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
#include <unordered_map>
#include <vector>

#include "tervix/core/attribute.h"
#include "tervix/core/char_data.h"
#include "tervix/core/grapheme_join_memo.h"
#include "tervix/core/packed_cell.h"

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

struct InternedAttributeKeyHash {
    std::size_t operator()(const InternedAttributeKey& key) const noexcept {
        return std::hash<std::uint64_t>()(key.word0 ^ (key.word1 * 0x9E3779B97F4A7C15ULL));
    }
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
    static constexpr int graphemeBlockSize = 256;
    // The capacity a terminal, a buffer or a line gives its own arena.
    static constexpr int defaultCapacity = 0xFFFF;

    // Capacities are the largest attribute index (at most 0xFFFF) and the
    // largest grapheme id (at most 0xFFFFFF).
    CellArena(int styleCapacity, int graphemeCapacity);

    struct SnapshotTag {};
    // A read-only copy of source (use snapshotOf).
    CellArena(SnapshotTag, const CellArena& source);
    static std::shared_ptr<CellArena> snapshotOf(const CellArena& source);

    CellArena(const CellArena&) = delete;
    CellArena& operator=(const CellArena&) = delete;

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
    struct ScalarsHash {
        using is_transparent = void;
        std::size_t operator()(std::span<const std::uint32_t> scalars) const noexcept;
        std::size_t operator()(const std::vector<std::uint32_t>& scalars) const noexcept {
            return (*this)(std::span<const std::uint32_t>(scalars));
        }
    };
    struct ScalarsEqual {
        using is_transparent = void;
        bool operator()(std::span<const std::uint32_t> a,
                        std::span<const std::uint32_t> b) const noexcept;
    };
    // An entry is empty when its id is not handed out yet; clusters are never empty.
    using GraphemeBlock = std::array<std::vector<std::uint32_t>, graphemeBlockSize>;

    std::optional<PackedCell> packScalar(const Attribute& attribute, std::uint32_t scalar,
                                         std::uint8_t widthState, bool isProtected,
                                         std::uint16_t payloadCode, std::uint8_t semanticCode);
    std::optional<PackedCell> replaceContent(PackedCell cell,
                                             std::span<const std::uint32_t> scalars,
                                             PackedCell::WidthState widthState);
    void storeGrapheme(std::uint32_t index, std::span<const std::uint32_t> scalars);

    std::shared_ptr<const Identity> identity_;
    int attributeCapacity_ = 0;
    std::vector<Attribute> attributes_;  // reserved to capacity + 1: records never move
    int attributeCountValue_ = 1;
    std::unordered_map<InternedAttributeKey, std::uint16_t, InternedAttributeKeyHash>
        attributeIdentifiers_;
    std::vector<std::unique_ptr<GraphemeBlock>> graphemeBlocks_;
    int graphemeCapacity_ = 0;
    int graphemeBlockCapacity_ = 1;
    int allocatedGraphemeBlockCount_ = 0;
    std::uint32_t graphemeCountValue_ = 0;
    std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, ScalarsHash, ScalarsEqual>
        graphemeIdentifiers_;
    std::array<AttributeCacheEntry, attributeCacheSize> attributeCache_{};
    GraphemeJoinMemo joinMemo_;
    std::shared_ptr<const Identity> snapshotSourceIdentity_;
    bool isSnapshotCopy_ = false;
};

}  // namespace tervix

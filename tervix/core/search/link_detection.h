// The link under a cell: an explicit OSC 8 hyperlink, or an implicit one (a
// URL or file path recognised in the text, across soft-wrapped rows and
// across the hard line end of a row filled to the edge, where a program
// broke a long link). Explicit links win. Lookups only read the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/buffer/position.h"

namespace tervix {

class Buffer;

// Where a lookup points: a row counted from the top of the whole buffer, or
// from the top of the viewport.
struct LinkLookupLocation {
    enum class Kind : std::uint8_t { buffer, screen };
    Kind kind = Kind::buffer;
    Position position;

    static LinkLookupLocation buffer(Position at) { return {Kind::buffer, at}; }
    static LinkLookupLocation screen(Position at) { return {Kind::screen, at}; }
};

enum class LinkLookupMode : std::uint8_t { explicitOnly, explicitAndImplicit };

// Half-open column range.
struct ColumnRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

struct LinkMatch {
    struct RowRange {
        std::int64_t row = 0;
        ColumnRange range;

        friend bool operator==(const RowRange&, const RowRange&) = default;
    };

    // The URI of an explicit link, the matched text of an implicit one.
    std::string text;
    // The buffer row that was looked up, and the link's columns on it.
    std::int64_t row = 0;
    ColumnRange range;
    bool isExplicit = false;
    // Every row the link covers, ascending.
    std::vector<RowRange> rowRanges;

    friend bool operator==(const LinkMatch&, const LinkMatch&) = default;
};

// The longest implicit link, in characters (common servers refuse URLs much
// past 2,000): a longer run of text that reads as a URL or path is no link. A lookup reads at most
// this many characters either side of the cell it is asked about (and the rows they lie on), so its
// cost does not grow with the line: programs print minified files, base64 blobs and logs as logical
// lines of megabytes.
constexpr int kMaxImplicitLinkLength = 2048;

// What one implicit-link lookup read.
struct LinkScanStats {
    std::int64_t rows = 0;        // rows whose cells were read
    std::int64_t cells = 0;       // cells of those rows
    std::int64_t characters = 0;  // characters given to the matcher
};

// The lookups read a buffer whose grid is `cols` wide (the terminal's, for
// its active buffer). The link text under a cell; explicit links win.
std::optional<std::string> findLink(Buffer& buffer, int cols, LinkLookupLocation at,
                                    LinkLookupMode mode);
// At a buffer position.
std::optional<LinkMatch> findExplicitLink(Buffer& buffer, int cols, Position at);
std::optional<LinkMatch> findImplicitLink(Buffer& buffer, int cols, Position at,
                                          LinkScanStats* stats = nullptr);

}  // namespace tervix

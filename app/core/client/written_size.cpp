/*
 * Turns one size entry from JSON into a struct and back. Reading and writing spell the same three
 * keys, so a rename must touch both; cols or rows above 65535 fails the read.
 */
#include "app/core/client/written_size.h"

#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

Result<WrittenSize> WrittenSize::read(const json::Value& value) {
    WrittenSize s;
    json::StructReader r("WrittenSize");
    r.required("at", s.at, readInteger<std::uint64_t>);
    r.required("cols", s.cols, readInteger<std::uint16_t>);
    r.required("rows", s.rows, readInteger<std::uint16_t>);
    ORVANE_TRY(r.read(value));
    return s;
}

json::Value WrittenSize::toJson() const {
    json::Object o;
    o.append("at", at);
    o.append("cols", cols);
    o.append("rows", rows);
    return o;
}

}  // namespace app

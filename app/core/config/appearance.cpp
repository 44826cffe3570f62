/*
 * Reads and writes the published colours as nested JSON objects. MacAppearance hands its light and
 * dark parts to Colors in both directions, and a failure in either part fails the whole read. The
 * keys in each read must match those in its toJson, or a value written here would not read back.
 */
#include "app/core/config/appearance.h"

#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

Result<MacAppearance::Colors> MacAppearance::Colors::read(const json::Value& value) {
    Colors c;
    json::StructReader r("Colors");
    // A whole number written with a fraction works here too: 16711680.0 reads as 0xFF0000.
    r.required("background", c.background, readInteger<Colour>);
    r.required("foreground", c.foreground, readInteger<Colour>);
    r.required("accent", c.accent, readInteger<Colour>);
    r.required("cursor", c.cursor, readInteger<Colour>);
    r.optional("selection", c.selection, readInteger<Colour>);
    r.required("palette", c.palette, json::vector_of(&readInteger<Colour>));
    ORVANE_TRY(r.read(value));
    return c;
}

json::Value MacAppearance::Colors::toJson() const {
    json::Object o;
    o.append("background", background);
    o.append("foreground", foreground);
    o.append("accent", accent);
    o.append("cursor", cursor);
    // An unset selection leaves its key out, which read accepts since that field alone is
    // optional.
    if (selection) o.append("selection", *selection);
    o.append("palette", json::Array(palette.begin(), palette.end()));
    return o;
}

Result<MacAppearance> MacAppearance::read(const json::Value& value) {
    MacAppearance a;
    json::StructReader r("MacAppearance");
    r.required("mode", a.mode);
    r.required("light", a.light, &Colors::read);
    r.required("dark", a.dark, &Colors::read);
    ORVANE_TRY(r.read(value));
    return a;
}

json::Value MacAppearance::toJson() const {
    json::Object o;
    o.append("mode", mode);
    o.append("light", light.toJson());
    o.append("dark", dark.toJson());
    return o;
}

}  // namespace app

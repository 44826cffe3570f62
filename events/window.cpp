/*
 * Turns tabs and their floating panes into JSON and back. There are two output forms: to_value
 * builds an object with ascending keys, while write_text appends compact text in declaration
 * order. For input, the parse functions pass their text to json::read_text with the matching read
 * function, which fills a local record and returns it only if reading succeeded. A field added to
 * a record therefore has to be added to both writers and the reader.
 */
#include "events/window.h"

#include <utility>

#include "events/record_text.h"
#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/json/writer.h"

namespace events {
namespace {

constexpr std::string_view kFrameExpected = "an array of length 4";

Result<Frame> read_frame(const json::Value& value) {
    if (!value.is_array()) return json::invalid_type(value, kFrameExpected);
    const json::Array& items = value.as_array();
    // Checked before the loop, which indexes items 0 to 3 without a further bound; a fifth number
    // is refused, not ignored.
    if (items.size() != 4) {
        // invalid_length() is given only the count, so locate() is handed the value to supply the
        // position.
        return json::locate(json::invalid_length(items.size(), kFrameExpected), value);
    }
    Frame frame{};
    for (std::size_t i = 0; i < 4; ++i)
        ORVANE_TRY(json::decode(items[i], frame[i]));
    return frame;
}

void write_optional_string(const std::optional<std::string>& text, std::string& out) {
    if (text) {
        json::write_string(*text, out);
    } else {
        out += "null";
    }
}

}  // namespace

json::Value to_value(const Floating& floating) {
    json::Array frame;
    for (double n : floating.frame)
        frame.emplace_back(n);
    json::Object o;
    o.append("block_id", floating.block_id);
    o.append("frame", std::move(frame));
    return o;
}

void write_text(const Floating& floating, std::string& out) {
    // key() returns the string to append the value to, so each value must be complete before the
    // next key() call, and close() comes last.
    RecordText t(out);
    json::write_string(floating.block_id, t.key("block_id"));
    std::string& frame = t.key("frame");
    frame += '[';
    for (std::size_t i = 0; i < floating.frame.size(); ++i) {
        if (i > 0) frame += ',';
        json::write_double(floating.frame[i], frame);
    }
    frame += ']';
    t.close();
}

json::Value to_value(const Window& window) {
    json::Object o;
    // "floating" sorts before "label", so it is appended first here, though it comes last in the
    // text form.
    if (!window.floating.empty()) {
        o.append("floating",
                 json::array_of(window.floating, [](const Floating& f) { return to_value(f); }));
    }
    o.append("label", window.label);
    o.append("layout", to_value(window.layout));
    o.append("selected_block", window.selected_block);
    o.append("window_id", window.window_id);
    o.append("zoomed_block", window.zoomed_block);
    return o;
}

void write_text(const Window& window, std::string& out) {
    RecordText t(out);
    json::write_string(window.window_id, t.key("window_id"));
    json::write_string(window.label, t.key("label"));
    write_text(window.layout, t.key("layout"));
    json::write_string(window.selected_block, t.key("selected_block"));
    write_optional_string(window.zoomed_block, t.key("zoomed_block"));
    if (!window.floating.empty()) {
        std::string& list = t.key("floating");
        list += '[';
        for (std::size_t i = 0; i < window.floating.size(); ++i) {
            if (i > 0) list += ',';
            write_text(window.floating[i], list);
        }
        list += ']';
    }
    t.close();
}

Result<Floating> read_floating(const json::Value& value) {
    Floating floating;
    // The calls to required() only name the fields and their targets; the input is first seen by
    // read(), so its result decides whether floating may be returned.
    json::StructReader r("Floating");
    r.required("block_id", floating.block_id);
    r.required("frame", floating.frame, read_frame);
    ORVANE_TRY(r.read(value));
    return floating;
}

Result<Window> read_window(const json::Value& value) {
    Window window;
    json::StructReader r("Window");
    r.required("window_id", window.window_id);
    r.required("label", window.label);
    r.required("layout", window.layout, read_layout);
    r.required("selected_block", window.selected_block);
    // zoomed_block may be null or missing and is then absent; a missing floating leaves the list
    // empty.
    r.optional("zoomed_block", window.zoomed_block);
    r.defaulted("floating", window.floating, json::vector_of(read_floating));
    ORVANE_TRY(r.read(value));
    return window;
}

Result<Floating> parse_floating(std::string_view text) {
    return json::read_text(text, read_floating);
}

Result<Window> parse_window(std::string_view text) {
    return json::read_text(text, read_window);
}

}  // namespace events

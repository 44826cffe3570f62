#include "daemon/push/push_device.h"

#include "support/json/json.h"

namespace push {
namespace {

constexpr std::size_t kFields = 5;

json::Object declared(const Device& device) {
    json::Object o;
    o.set("token", device.token);
    o.set("sandbox", device.sandbox);
    o.set("name", device.name);
    if (device.start_token) o.set("start_token", *device.start_token);
    if (device.activity_token) o.set("activity_token", *device.activity_token);
    return o;
}

// Places `error` just after the first character of `at`, where a streaming
// reader would have stopped.
Error at_start_of(Error error, const json::Value& at) {
    if (!at.has_position()) return error;
    json::Value spot;
    spot.set_position(at.begin_offset(), at.begin_offset() + 1);
    return json::locate(std::move(error), spot);
}

// The positional form: token, sandbox, name, start_token, activity_token;
// a shorter array leaves the missing fields at their defaults.
Result<Device> read_positional(const json::Value& value) {
    const json::Array& items = value.as_array();
    if (items.empty()) {
        // Found once the closing bracket has been read.
        return json::locate(json::invalid_length(0, "struct Device with 5 elements"), value);
    }
    Device device;
    ORVANE_TRY(json::decode(items[0], device.token));
    if (items.size() > 1) ORVANE_TRY(json::decode(items[1], device.sandbox));
    if (items.size() > 2) ORVANE_TRY(json::decode(items[2], device.name));
    if (items.size() > 3) ORVANE_TRY(json::decode(items[3], device.start_token));
    if (items.size() > 4) ORVANE_TRY(json::decode(items[4], device.activity_token));
    if (items.size() > kFields) {
        // Text is read element by element, so a sixth one is met as text after
        // the end of the record; a value already parsed reports its length.
        if (value.has_position()) {
            return at_start_of(fail("trailing characters"), items[kFields]);
        }
        return json::invalid_length(items.size(), "fewer elements in array");
    }
    return device;
}

}  // namespace

json::Value to_value(const Device& device) {
    return json::Value(declared(device)).sorted();
}

Result<Device> read_device(const json::Value& value) {
    if (value.is_array()) return read_positional(value);
    Device device;
    json::StructReader r("Device");
    r.required("token", device.token);
    r.defaulted("sandbox", device.sandbox);
    r.defaulted("name", device.name);
    r.optional("start_token", device.start_token);
    r.optional("activity_token", device.activity_token);
    ORVANE_TRY(r.read(value));
    return device;
}

std::string write_devices(const std::vector<Device>& devices) {
    json::Array items;
    items.reserve(devices.size());
    for (const Device& device : devices)
        items.emplace_back(declared(device));
    return json::write_pretty(json::Value(std::move(items)));
}

Result<std::vector<Device>> parse_devices(std::string_view text) {
    return json::read_text(text, json::vector_of(read_device));
}

json::Value to_value(const std::vector<Device>& devices) {
    json::Array items;
    items.reserve(devices.size());
    for (const Device& device : devices)
        items.push_back(to_value(device));
    return items;
}

}  // namespace push

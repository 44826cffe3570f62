// A phone registered for push notifications, and the two forms of the
// device list: the push-device file ("push-devices.json") and the device
// list of the push.list reply. The codec checks JSON types only; which
// tokens are acceptable, and keeping tokens unique, is the registry's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace push {

struct Device {
    std::string token;     // the registry finds a device by it
    bool sandbox = false;  // kept and handed back; the daemon gives it no meaning
    std::string name;
    std::optional<std::string> start_token;     // kept and handed back unchanged
    std::optional<std::string> activity_token;  // kept and handed back unchanged

    friend bool operator==(const Device&, const Device&) = default;
};

// Value form: "token", "sandbox", "name" and, only when present,
// "start_token" and "activity_token", keys ascending.
json::Value to_value(const Device& device);

// Reads a device from a parsed document or value: an object ("token"
// required, "sandbox" false and "name" empty when missing, null for an
// optional token is absent, unknown keys skipped) or an array of the fields
// in declaration order.
Result<Device> read_device(const json::Value& value);

// The file form: an indented JSON array of device objects in declaration
// order, "[]" when empty, with no line feed at the end.
std::string write_devices(const std::vector<Device>& devices);

// Reads the file form: the whole list or an error, never part of a list.
Result<std::vector<Device>> parse_devices(std::string_view text);

// The reply form: an array of device values.
json::Value to_value(const std::vector<Device>& devices);

}  // namespace push

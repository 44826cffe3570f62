/*
 * Holds the device list in memory and in a JSON file, and changes the file first. register_device
 * and unregister each build a complete new list and pass it to commit, which swaps it in only once
 * write_file has succeeded. Loading is lenient instead: when the text cannot be read or parsed,
 * the registry starts with no devices.
 */
#include "daemon/push/push.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "support/posix/files.h"

namespace push {
namespace {

constexpr const char* kRelativePath = "Library/Application Support/Orvane/push-devices.json";

// Accepts 32 to 200 hex digits of either case. Only register_device calls it, so tokens loaded
// from the file may break this rule.
bool valid_token(std::string_view token) {
    if (token.size() < 32 || token.size() > 200) return false;
    for (char c : token) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The tokens are not for other users' eyes: the file is created 0600.
Result<void> write_file(const std::filesystem::path& path, const std::vector<Device>& devices) {
    ORVANE_TRY(posix::make_folders(path.parent_path(), 0700));
    return posix::replace_file(path, write_devices(devices), 0600);
}

}  // namespace

std::filesystem::path Devices::default_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return kRelativePath;
    return std::filesystem::path(home) / kRelativePath;
}

Devices Devices::load() {
    return load(default_path());
}

Devices Devices::load(std::filesystem::path path) {
    Devices registry(std::move(path));
    const auto text = posix::read_file(registry.path_);
    if (!text) return registry;
    // parse_devices gives the whole list or an error, so a damaged file never leaves a partly
    // filled registry.
    if (auto devices = parse_devices(*text); devices.ok()) registry.devices_ = std::move(*devices);
    return registry;
}

Result<void> Devices::save() const {
    return write_file(path_, devices_);
}

Result<void> Devices::commit(std::vector<Device> devices) {
    ORVANE_TRY(write_file(path_, devices));
    devices_ = std::move(devices);
    return {};
}

Result<void> Devices::register_device(const json::Value& value) {
    // Members not given keep the values of the device with the same token.
    json::Object merged;
    if (const json::Value* token = value.find("token"); token && token->is_string()) {
        for (const Device& device : devices_) {
            if (device.token == token->as_string()) {
                merged = to_value(device).as_object();
                break;
            }
        }
    }
    if (!value.is_object()) return fail("invalid push device");
    // Given members overwrite the stored ones, null included. A null start_token therefore clears
    // the stored one, because the reader takes null as absent.
    for (const json::Member& member : value.as_object())
        merged.set(member.key, member.value);

    auto read = read_device(json::Value(std::move(merged)));
    if (!read.ok()) return read.error();
    Device device = std::move(read).value();

    // An empty activity_token means "remove it". An empty start_token gets no such treatment and
    // fails valid_token with its length of 0.
    if (device.activity_token && device.activity_token->empty()) device.activity_token.reset();
    if (!valid_token(device.token) || (device.start_token && !valid_token(*device.start_token)) ||
        (device.activity_token && !valid_token(*device.activity_token))) {
        return fail("invalid push token");
    }

    // A phone is one entry: its token, and its name when it has one.
    std::vector<Device> next;
    next.reserve(devices_.size() + 1);
    for (const Device& old : devices_) {
        if (old.token == device.token) continue;
        // Unnamed devices are kept apart; otherwise a second phone without a name would push out
        // the first.
        if (!device.name.empty() && old.name == device.name) continue;
        next.push_back(old);
    }
    next.push_back(std::move(device));
    return commit(std::move(next));
}

Result<void> Devices::unregister(std::string_view token) {
    std::vector<Device> next;
    next.reserve(devices_.size());
    for (const Device& device : devices_) {
        if (device.token != token) next.push_back(device);
    }
    // The file is rewritten even when no device had the token.
    return commit(std::move(next));
}

}  // namespace push

// The registry of paired phones that agent notifications are pushed to, and
// its file "push-devices.json". The daemon sends no pushes itself: clients
// list, register and unregister devices.
//
// No lock of its own: the terminal table holds the one registry behind a
// mutex, and every operation, file write included, runs under it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "daemon/push/push_device.h"
#include "support/json/value.h"
#include "support/result.h"

namespace push {

class Devices {
  public:
    // HOME joined with "Library/Application Support/Orvane/push-devices.json";
    // relative to the working directory when HOME is unset or empty.
    static std::filesystem::path default_path();

    // The registry of the file at default_path(), or at `path`. A missing,
    // unreadable or malformed file gives an empty registry; never fails.
    static Devices load();
    static Devices load(std::filesystem::path path);

    // Writes the list to the file: a sibling "push-devices.json.tmp" created
    // with mode 0600 and renamed over it, in a folder created with mode 0700
    // when missing.
    Result<void> save() const;

    // Adds or updates a device from the `device` member of a registration:
    // members given replace those of the device with the same token, and a
    // device with the same non-empty name is replaced too. When the file
    // cannot be written, the registry stays as it was and the failure is
    // returned.
    Result<void> register_device(const json::Value& value);

    // Removes every device with exactly this token (none is no error) and
    // rewrites the file; on failure the registry stays as it was.
    Result<void> unregister(std::string_view token);

    const std::vector<Device>& devices() const { return devices_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    explicit Devices(std::filesystem::path path) : path_(std::move(path)) {}

    // Writes `devices` to the file, then makes them the registry's list.
    Result<void> commit(std::vector<Device> devices);

    std::filesystem::path path_;
    std::vector<Device> devices_;  // registration order, the latest last
};

}  // namespace push

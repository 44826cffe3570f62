#include "daemon/push.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/os_error.h"

namespace push {
namespace {

constexpr const char* kRelativePath = "Library/Application Support/Orvane/push-devices.json";

bool valid_token(std::string_view token) {
    if (token.size() < 32 || token.size() > 200) return false;
    for (char c : token) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Creates the missing folders above the file one by one, each with mode 0700
// from the start; folders that exist are left as they are.
Result<void> make_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return support::os_error(errno);
    }
    // The last name may exist as something other than a folder.
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return support::os_error(errno);
    if (!S_ISDIR(st.st_mode)) return support::os_error(ENOTDIR);
    return {};
}

Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::os_error(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The file is replaced whole through a sibling, so a reader never sees half
// a list. The sibling is created afresh with its final mode: the tokens are
// not for other users' eyes.
Result<void> write_file(const std::filesystem::path& path, const std::vector<Device>& devices) {
    ORVANE_TRY(make_folders(path.parent_path()));
    const std::string text = write_devices(devices);

    std::filesystem::path temporary = path;
    temporary.replace_extension("json.tmp");
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return support::os_error(errno);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return support::os_error(errno);
    Result<void> written = write_all(fd, text);
    if (::close(fd) != 0 && written.ok()) written = support::os_error(errno);
    ORVANE_TRY(written);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return support::os_error(errno);
    return {};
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
    std::ifstream in(registry.path_, std::ios::binary);
    if (!in) return registry;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return registry;
    if (auto devices = parse_devices(text); devices.ok()) registry.devices_ = std::move(*devices);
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
    for (const json::Member& member : value.as_object())
        merged.set(member.key, member.value);

    auto read = read_device(json::Value(std::move(merged)));
    if (!read.ok()) return read.error();
    Device device = std::move(read).value();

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
    return commit(std::move(next));
}

}  // namespace push

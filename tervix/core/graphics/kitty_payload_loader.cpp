/*
 * Produces RGBA pixels, or an error text, from the payload of a graphics command. loadKittyPayload
 * picks the route by transmission: inline payloads are decoded directly, while for the other media
 * the Base64 text names a file or shared memory object, which is opened, measured, read and closed
 * before decoding. Both routes undo Base64 and optional zlib compression and share
 * decodeKittyPayloadData for the conversion. Dimensions and storage quota are checked ahead of the
 * costly steps where they are known. No state is kept between calls.
 */
#include "tervix/core/graphics/kitty_payload_loader.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tervix/core/graphics/kitty_png.h"
#include "tervix/core/graphics/kitty_zlib.h"

namespace tervix {
namespace {

using Media = KittyGraphicsConfiguration::LocalMediaPolicy;

constexpr std::string_view kInvalidData = "EINVAL: invalid data";
constexpr std::string_view kBadPayload = "EINVAL: bad payload";
constexpr std::string_view kBadPath = "EINVAL: bad path";
constexpr std::string_view kNoMemory = "ENOMEM: out of memory";
constexpr std::string_view kTemporaryMarker = "tty-graphics-protocol";
// Bounds both sides of a raw image, so width * height * 4 stays at or below 400,000,000. A control
// value can reach 4294967295, and two of those would overflow the 64-bit product, so the sides
// must be checked before rgbaBytes is called.
constexpr std::int64_t kRawMaxSide = 10'000;

KittyLoadResult failure(std::string_view message) {
    return {std::nullopt, message};
}

// Symbol values, 64 for "=" and 255 for bytes outside the alphabet.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(255);
    for (int i = 0; i < 26; ++i) {
        t[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(i);
        t[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    // Symbols use the low six bits, while 64 and 255 both set bit 6. One OR over a group therefore
    // shows whether it holds anything but symbols.
    t['='] = 64;
    return t;
}();

// Without branches per byte: payloads are megabytes of Base64.
bool isBase64Text(std::span<const std::uint8_t> text) {
    if (text.empty()) return false;
    std::uint8_t invalid = 0;
    for (std::uint8_t c : text)
        invalid |= static_cast<std::uint8_t>(kBase64Values[c] == 255);
    return invalid == 0;
}

// Base64 as clients write it: chafa and others encode every chunk of a
// transfer on its own, so a joined transfer may hold padded groups inside,
// and some leave the unused bits of a padded group non-zero. A group of
// one symbol, or "=" anywhere but the end of a group, is refused.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::span<const std::uint8_t> text) {
    // Whole groups give three bytes each, and the extra three cover an unpadded tail: 7 symbols
    // reserve 6 bytes and use 5. The final resize trims the rest.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    const std::uint8_t* p = text.data();
    const std::uint8_t* const end = p + text.size();
    while (end - p >= 4) {
        const std::uint32_t a = kBase64Values[p[0]], b = kBase64Values[p[1]],
                            c = kBase64Values[p[2]], d = kBase64Values[p[3]];
        if ((a | b | c | d) < 64) {  // the common case: four symbols
            const std::uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
            o[0] = static_cast<std::uint8_t>(bits >> 16);
            o[1] = static_cast<std::uint8_t>(bits >> 8);
            o[2] = static_cast<std::uint8_t>(bits);
            o += 3;
            p += 4;
            continue;
        }
        // Past the fast path at least one of the four is not a symbol, and this check leaves just
        // the two padded shapes. "QQ==" has a = b = 16 and yields the byte 65; "QUI=" has 16, 20,
        // 8 and yields 65 and 66.
        if (a >= 64 || b >= 64 || c > 64 || d > 64 || (c == 64 && d != 64)) return std::nullopt;
        o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        o += 1;
        if (c != 64) *o++ = static_cast<std::uint8_t>((b << 4) | (c >> 2));
        p += 4;
    }
    if (end - p == 1) return std::nullopt;
    if (end - p >= 2) {  // an unpadded last group of two or three symbols
        const std::uint32_t a = kBase64Values[p[0]], b = kBase64Values[p[1]];
        const std::uint32_t c = end - p == 3 ? kBase64Values[p[2]] : 0;
        if (a >= 64 || b >= 64 || c >= 64) return std::nullopt;
        *o++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (end - p == 3) *o++ = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

bool isRawFormat(std::int64_t format) {
    return format == 0 || format == 24 || format == 32;
}

std::int64_t bytesPerPixel(std::int64_t format) {
    return format == 24 ? 3 : 4;
}

// What a raw image of the control's size costs in the store.
std::int64_t rgbaBytes(const KittyGraphicsControl& c) {
    return c.width * c.height * 4;
}

// The cap starts at the smaller of the quota and kKittyMaxDataBytes. A raw image lowers it to its
// exact size, so 10 x 10 in format 24 stops at 300 bytes. Action 'f' tolerates surplus data, so
// there the expected size can raise the cap but not lower it. A PNG has no expected size and keeps
// the starting cap.
std::int64_t inflateLimit(const KittyGraphicsConfiguration& configuration,
                          const KittyGraphicsControl& control) {
    std::int64_t limit = std::min<std::int64_t>(configuration.storageLimitBytesPerScreen,
                                                static_cast<std::int64_t>(kKittyMaxDataBytes));
    if (const auto expected = kittyExpectedDataSize(control))
        limit = control.action == 'f' ? std::max(limit, *expected) : std::min(limit, *expected);
    return limit;
}

std::optional<std::vector<std::uint8_t>> decompressKittyData(
    std::vector<std::uint8_t> data, const KittyGraphicsConfiguration& configuration,
    const KittyGraphicsControl& control) {
    if (!control.compression) return data;
    if (*control.compression != 'z') return std::nullopt;
    return decompressZlib(data, inflateLimit(configuration, control));
}

bool isUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        int follow = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            follow = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            follow = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the text, so a sequence cut off at the end
        // fails before it is read.
        if (i + static_cast<std::size_t>(follow) >= bytes.size()) return false;
        for (int k = 1; k <= follow; ++k) {
            const std::uint8_t c = bytes[i + static_cast<std::size_t>(k)];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past U+10FFFF that the lead byte ranges
        // let through: ED A0 80 assembles to 0xD800 and fails, E2 82 AC gives 0x20AC and passes.
        if ((follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

// The decoded path or name: no NUL, valid UTF-8.
std::optional<std::string> decodeName(std::span<const std::uint8_t> base64Payload) {
    if (!isBase64Text(base64Payload)) return std::nullopt;
    auto bytes = decodeBase64(base64Payload);
    if (!bytes || bytes->empty()) return std::nullopt;
    // The name is later passed on through c_str(), where an embedded NUL would cut it short and
    // open a different object than the one checked.
    if (std::find(bytes->begin(), bytes->end(), std::uint8_t{0}) != bytes->end())
        return std::nullopt;
    if (!isUtf8(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// realpath with a buffer of its own choosing: no fixed size to overrun.
std::optional<std::string> resolveKittyRealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which has to be freed after the copy. It
    // fails for a path that does not exist, so a missing file is reported as a bad path.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Expects a resolved path, so that a link into /proc is judged by its target. The trailing slashes
// keep a name such as /device/x out of the match.
bool isForbiddenPath(std::string_view path) {
    return startsWith(path, "/proc/") || startsWith(path, "/sys/") ||
           (startsWith(path, "/dev/") && !startsWith(path, "/dev/shm/"));
}

// The directory goes through realpath as the file did, or a configured path containing a link
// would not match its own files. The slash added at the end makes the prefix stop at a component
// boundary: /tmp/ accepts /tmp/a and not /tmpx/a.
bool isKittyTrustedTemporaryPath(const KittyGraphicsConfiguration& configuration,
                                 std::string_view resolved) {
    if (!configuration.trustedTemporaryDirectory) return false;
    std::string directory = configuration.trustedTemporaryDirectory->lexically_normal().string();
    if (auto real = resolveKittyRealPath(directory)) directory = *real;
    if (directory.empty() || directory.back() != '/') directory += '/';
    return startsWith(resolved, directory);
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Opens a path that realpath has already resolved. No component may be a
// symbolic link now (one swapped in since would redirect the read), and the
// open never waits on a FIFO or a device.
int openResolved(const std::string& path) {
    struct open_how how {};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // Plain open is the fallback for kernels without openat2. Any other error is final, so a
    // refusal because of a link is not retried.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Reads count bytes at offset with pread; nothing on a read error or when
// the object holds fewer.
std::optional<std::vector<std::uint8_t>> readExactly(int fd, std::int64_t offset,
                                                     std::int64_t count) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out.data() + done, static_cast<std::size_t>(count - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += n;
    }
    return out;
}

// How many bytes of a local object to read, decided before reading: raw
// formats take only their expected size, and an image that cannot fit the
// quota is refused from its command or its PNG header.
struct ReadPlan {
    std::int64_t count = 0;
    std::optional<std::string_view> error;  // kNoMemory, or kBadPayload
};

ReadPlan planLocalRead(int fd, std::int64_t objectSize, const KittyGraphicsConfiguration& config,
                       const KittyGraphicsControl& control) {
    const std::int64_t offset = control.dataOffset;
    const std::int64_t size = control.dataSize;
    // The order matters: the offset is known to lie within the object before it is subtracted. A
    // size of 0 means everything after the offset, so 1000 bytes with offset 200 give 800.
    if (objectSize > static_cast<std::int64_t>(kKittyMaxDataBytes) || offset > objectSize ||
        (size != 0 && objectSize - offset < size))
        return {0, kBadPayload};
    std::int64_t count = objectSize - offset;
    if (size != 0) count = size;
    if (isRawFormat(control.format)) {
        const auto expected = kittyExpectedDataSize(control);
        if (!expected) return {0, kBadPayload};
        // The quota is charged at four bytes per pixel even for format 24: 100 x 100 is 30,000
        // bytes to read and 40,000 to store. The expected size above has already bounded the
        // sides.
        if (rgbaBytes(control) > static_cast<std::int64_t>(config.storageLimitBytesPerScreen))
            return {0, kNoMemory};
        // Trailing bytes of an uncompressed object are left unread. A compressed length cannot be
        // derived from the dimensions, so that data is read whole.
        if (!control.compression) count = std::min(count, *expected);
    } else if (control.format == 100 && !control.compression) {
        // Just the start of a PNG is read to learn its dimensions, and an object with fewer than
        // 33 bytes is refused. A compressed PNG hides its header, so its check waits for
        // finishLocalLoad.
        const auto head = count >= 33 ? readExactly(fd, offset, 33) : std::nullopt;
        if (!head) return {0, kBadPayload};
        const auto header = validateKittyPNGHeader(*head);
        if (!header) return {0, kBadPayload};
        if (std::uint64_t{header->width} * header->height * 4 > config.storageLimitBytesPerScreen)
            return {0, kNoMemory};
    }
    return {count, std::nullopt};
}

// Shared end of both local loaders. Absent data covers the earlier misses that set no message: an
// object that is not a regular file, a failed read or nothing to read.
KittyLoadResult finishLocalLoad(std::optional<std::vector<std::uint8_t>> data,
                                const KittyGraphicsConfiguration& configuration,
                                const KittyGraphicsControl& control) {
    if (!data || data->empty()) return failure(kBadPayload);
    auto inflated = decompressKittyData(std::move(*data), configuration, control);
    if (!inflated || inflated->size() > kKittyMaxDataBytes) return failure(kBadPayload);
    if (control.format == 100) {
        // decodeKittyPayloadData returns nothing for quota and format problems alike, so the quota
        // is tested first to give the out of memory reply. A header that does not validate goes on
        // to the decoder.
        if (auto header = validateKittyPNGHeader(*inflated);
            header && std::uint64_t{header->width} * header->height * 4 >
                          configuration.storageLimitBytesPerScreen)
            return failure(kNoMemory);
    }
    auto payload =
        decodeKittyPayloadData(control, *inflated, configuration.storageLimitBytesPerScreen);
    if (!payload) return failure(kBadPayload);
    return {std::move(payload), std::nullopt};
}

// Checks run first on the resolved path and then on the open descriptor. Undecodable Base64 is a
// bad payload, whereas decoded bytes that cannot form a path are a bad path, a distinction
// decodeName does not make.
KittyLoadResult loadKittyFilePayload(const KittyGraphicsConfiguration& configuration,
                                     const KittyGraphicsControl& control,
                                     std::span<const std::uint8_t> base64Payload, bool temporary) {
    if (!isBase64Text(base64Payload)) return failure(kBadPayload);
    const auto decoded = decodeBase64(base64Payload);
    if (!decoded || decoded->empty()) return failure(kBadPayload);
    if (std::find(decoded->begin(), decoded->end(), std::uint8_t{0}) != decoded->end() ||
        !isUtf8(*decoded))
        return failure(kBadPath);
    const std::optional<std::string> resolved =
        resolveKittyRealPath(std::string(decoded->begin(), decoded->end()));
    if (!resolved || isForbiddenPath(*resolved)) return failure(kBadPath);
    // Both conditions must hold because a temporary file is deleted later. The marker has to begin
    // the last component, so a directory carrying it does not qualify.
    if (temporary && (!isKittyTrustedTemporaryPath(configuration, *resolved) ||
                      !startsWith(lastComponent(*resolved), kTemporaryMarker)))
        return failure("EINVAL: temporary file not in temp dir");

    const int fd = openResolved(*resolved);
    if (fd < 0) return failure(kBadPayload);
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<std::string_view> planError;
    // Zeroed so that a failed fstat leaves S_ISREG false and neither the read nor the removal
    // below happens. fstat looks at the open descriptor, so type and size belong to the object
    // that is read.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const ReadPlan plan = planLocalRead(fd, st.st_size, configuration, control);
        planError = plan.error;
        if (!plan.error && plan.count > 0) data = readExactly(fd, control.dataOffset, plan.count);
    }
    ::close(fd);
    // Only a regular file in the trusted directory with the marker gets here
    // as temporary; the protocol hands its ownership to the terminal.
    if (temporary && S_ISREG(st.st_mode)) ::unlink(resolved->c_str());
    // Reported after the close and the removal, so a temporary file whose image is refused for its
    // size is gone as well.
    if (planError) return failure(*planError);
    return finishLocalLoad(std::move(data), configuration, control);
}

KittyLoadResult loadKittySharedMemoryPayload(const KittyGraphicsConfiguration& configuration,
                                             const KittyGraphicsControl& control,
                                             std::span<const std::uint8_t> base64Payload) {
    const std::optional<std::string> name = decodeName(base64Payload);
    if (!name || !isPlausibleSharedMemoryName(*name)) return failure(kBadPayload);
    // Format 100 carries its own dimensions. For the others, missing or excessive sides and
    // unknown formats end the load before the object is opened.
    if (control.format != 100 && !kittyExpectedDataSize(control)) return failure(kBadPayload);
    const int fd = ::shm_open(name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return failure(kBadPayload);
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<std::string_view> planError;
    bool ours = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1) {
        ours = st.st_uid == ::geteuid();
        const ReadPlan plan = planLocalRead(fd, st.st_size, configuration, control);
        planError = plan.error;
        if (!plan.error && plan.count > 0) data = readExactly(fd, control.dataOffset, plan.count);
    }
    ::close(fd);
    // The sender hands the object over; only one that is plainly a graphics
    // transfer of this user, and that was read, is removed.
    if (data && ours && startsWith(*name, std::string("/") + std::string(kTemporaryMarker)))
        ::shm_unlink(name->c_str());
    if (planError) return failure(*planError);
    return finishLocalLoad(std::move(data), configuration, control);
}

// Inline counterpart of the local loaders, with more specific replies. The order of checks decides
// which reply a command with several faults gets: Base64 first, then format, sides, compression
// and length.
KittyLoadResult decodeKittyPayloadDetailed(const KittyGraphicsConfiguration& configuration,
                                           const KittyGraphicsControl& control,
                                           std::span<const std::uint8_t> base64Payload) {
    if (!isBase64Text(base64Payload)) return failure(kInvalidData);
    // The format and size checks come before decoding the Base64 text in
    // effect only: their replies differ, the outcome does not.
    auto data = decodeBase64(base64Payload);
    if (!data || data->size() > kKittyMaxDataBytes) return failure(kInvalidData);
    const std::int64_t format = control.format;
    if (!isRawFormat(format) && format != 100) return failure("EINVAL: unsupported format");
    if (isRawFormat(format)) {
        if (control.width < 1 || control.height < 1) return failure("EINVAL: dimensions required");
        if (control.width > kRawMaxSide || control.height > kRawMaxSide)
            return failure("EINVAL: dimensions too large");
        // Compressed data over the quota is refused before inflating; plain
        // data is already here, so its length is judged first.
        if (control.compression && rgbaBytes(control) > static_cast<std::int64_t>(
                                                            configuration.storageLimitBytesPerScreen))
            return failure(kNoMemory);
    }
    if (control.compression) {
        if (*control.compression != 'z') return failure("EINVAL: unsupported format");
        const auto expected = kittyExpectedDataSize(control);
        // The last argument is the expected size for raw data, and 0 for a PNG or for action 'f',
        // whose data may exceed it.
        auto inflated = decompressZlib(
            *data, inflateLimit(configuration, control),
            expected && control.action != 'f' ? static_cast<std::size_t>(*expected) : 0);
        if (!inflated) return failure("EINVAL: decompression failed");
        data = std::move(inflated);
    }
    if (isRawFormat(format)) {
        // For 2 x 2 pixels in format 24 needed is 12: 11 bytes give ENODATA, and 13 are invalid
        // data unless the action is 'f'.
        const std::int64_t needed = control.width * control.height * bytesPerPixel(format);
        const auto have = static_cast<std::int64_t>(data->size());
        if (have < needed) return failure("ENODATA: insufficient data");
        if (have > needed && control.action != 'f') return failure(kInvalidData);
        // An image the quota cannot hold is not decoded at all.
        if (rgbaBytes(control) >
            static_cast<std::int64_t>(configuration.storageLimitBytesPerScreen))
            return failure(kNoMemory);
    } else if (auto header = validateKittyPNGHeader(*data);
               header && std::uint64_t{header->width} * header->height * 4 >
                             configuration.storageLimitBytesPerScreen) {
        return failure(kNoMemory);
    }
    if ((format == 0 || format == 32) &&
        static_cast<std::int64_t>(data->size()) == rgbaBytes(control)) {
        // Already RGBA of the right size: the buffer becomes the image.
        return {KittyGraphicsPayload{
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(*data)),
                    control.width, control.height},
                std::nullopt};
    }
    // Left for conversion are format 24, PNG and, with action 'f', RGBA data longer than the
    // image.
    auto payload = decodeKittyPayloadData(control, *data, configuration.storageLimitBytesPerScreen);
    if (!payload) return failure(kInvalidData);
    return {std::move(payload), std::nullopt};
}

}  // namespace

// Byte count of the pixels as sent, before expansion to RGBA: 10 x 10 is 300 for format 24 and 400
// for 0 and 32. A PNG or a side outside 1 to 10,000 yields nothing, so a result also proves that
// rgbaBytes cannot overflow.
std::optional<std::int64_t> kittyExpectedDataSize(const KittyGraphicsControl& control) {
    if (!isRawFormat(control.format)) return std::nullopt;
    if (control.width < 1 || control.width > kRawMaxSide || control.height < 1 ||
        control.height > kRawMaxSide)
        return std::nullopt;
    return control.width * control.height * bytesPerPixel(control.format);
}

// One leading slash and at least one more character, 31 in all at most: "/a" passes, "/" and
// "/a/b" do not.
bool isPlausibleSharedMemoryName(std::string_view name) {
    return name.size() >= 2 && name.size() <= 31 && name[0] == '/' &&
           name.find('/', 1) == std::string_view::npos;
}

// Accepts more raw bytes than needed and uses the leading ones; fewer yield nothing. For raw
// formats the limits are checked before the pixel buffer is allocated, and maxOutputBytes counts
// RGBA bytes.
std::optional<KittyGraphicsPayload> decodeKittyPayloadData(const KittyGraphicsControl& control,
                                                           std::span<const std::uint8_t> rawData,
                                                           std::uint64_t maxOutputBytes) {
    if (rawData.size() > kKittyMaxDataBytes) return std::nullopt;
    const std::int64_t format = control.format;
    if (isRawFormat(format)) {
        const auto expected = kittyExpectedDataSize(control);
        if (!expected || static_cast<std::int64_t>(rawData.size()) < *expected) return std::nullopt;
        if (static_cast<std::uint64_t>(rgbaBytes(control)) > maxOutputBytes) return std::nullopt;
        auto rgba = std::make_shared<std::vector<std::uint8_t>>();
        if (format == 24) {
            const std::size_t pixels = static_cast<std::size_t>(control.width * control.height);
            rgba->resize(pixels * 4);
            std::uint8_t* out = rgba->data();
            const std::uint8_t* in = rawData.data();
            // Three input bytes per pixel become four, with alpha set to opaque. The size check
            // above guarantees pixels * 3 readable bytes.
            for (std::size_t i = 0; i < pixels; ++i, out += 4, in += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        } else {
            rgba->assign(rawData.begin(), rawData.begin() + *expected);
        }
        return KittyGraphicsPayload{std::move(rgba), control.width, control.height};
    }
    if (format != 100) return std::nullopt;
    KittyPngResult png = decodePngToRgba(rawData, maxOutputBytes);
    if (!png.image) return std::nullopt;
    // The size comes from the decoded PNG, not from the control's width and height. Moving rgba
    // out leaves the two numbers intact.
    return KittyGraphicsPayload{
        std::make_shared<const std::vector<std::uint8_t>>(std::move(png.image->rgba)),
        png.image->width, png.image->height};
}

KittyLoadResult loadKittyPayload(const KittyGraphicsConfiguration& configuration,
                                 const KittyGraphicsControl& control,
                                 std::span<const std::uint8_t> base64Payload) {
    const Media policy = configuration.localMediaPolicy;
    switch (control.transmission) {
        case 'd':
            return decodeKittyPayloadDetailed(configuration, control, base64Payload);
        case 'f':
            if (policy.contains(Media::regularFiles))
                return loadKittyFilePayload(configuration, control, base64Payload, false);
            break;
        case 't':
            // The policy alone is not enough: without a configured directory there is nothing to
            // check the path against.
            if (policy.contains(Media::temporaryFiles) && configuration.trustedTemporaryDirectory)
                return loadKittyFilePayload(configuration, control, base64Payload, true);
            break;
        case 's':
            if (policy.contains(Media::sharedMemory))
                return loadKittySharedMemoryPayload(configuration, control, base64Payload);
            break;
        default:
            break;
    }
    // Reached by an unknown medium and by one the configuration disables, so the reply does not
    // tell the two apart.
    return failure("EINVAL: unsupported medium");
}

}  // namespace tervix

// Limits and local-media permissions of the kitty graphics protocol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "tervix/core/storage/option_set.h"

namespace tervix {

struct KittyGraphicsConfiguration {
    // Transmission media that read local resources. Direct transmission
    // (data inside the escape sequence) needs no permission.
    struct LocalMediaPolicy : OptionSet<LocalMediaPolicy, std::uint8_t> {
        using OptionSet::OptionSet;

        static const LocalMediaPolicy regularFiles;    // medium f
        static const LocalMediaPolicy temporaryFiles;  // medium t
        static const LocalMediaPolicy sharedMemory;    // medium s
        static const LocalMediaPolicy all;
    };

    // Image bytes one screen's store may hold (normal and alternate screens
    // each have their own); 0 switches the protocol off.
    std::uint32_t storageLimitBytesPerScreen = 0;
    LocalMediaPolicy localMediaPolicy;
    // Temporary-file transmissions below this directory are trusted; when
    // absent, none is trusted by this rule.
    std::optional<std::filesystem::path> trustedTemporaryDirectory;

    KittyGraphicsConfiguration() = default;
    KittyGraphicsConfiguration(std::uint32_t storageLimit, LocalMediaPolicy policy,
                               std::optional<std::filesystem::path> trustedDirectory)
        : storageLimitBytesPerScreen(storageLimit),
          localMediaPolicy(policy),
          trustedTemporaryDirectory(std::move(trustedDirectory)) {}

    friend bool operator==(const KittyGraphicsConfiguration&,
                           const KittyGraphicsConfiguration&) = default;
};

inline constexpr KittyGraphicsConfiguration::LocalMediaPolicy
    KittyGraphicsConfiguration::LocalMediaPolicy::regularFiles(std::uint8_t{1});
inline constexpr KittyGraphicsConfiguration::LocalMediaPolicy
    KittyGraphicsConfiguration::LocalMediaPolicy::temporaryFiles(std::uint8_t{2});
inline constexpr KittyGraphicsConfiguration::LocalMediaPolicy
    KittyGraphicsConfiguration::LocalMediaPolicy::sharedMemory(std::uint8_t{4});
inline constexpr KittyGraphicsConfiguration::LocalMediaPolicy
    KittyGraphicsConfiguration::LocalMediaPolicy::all(std::uint8_t{7});

}  // namespace tervix

// Small conversions the input code shares: text as the bytes sent to a
// program, its first scalar, and Qt's strings as UTF-8.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tervix/core/unicode/text_encoding.h"

namespace tervix::view {

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// None for text that is empty or not UTF-8.
inline std::optional<char32_t> firstScalar(std::string_view text) {
    const auto scalars = utf8Scalars(text);
    if (!scalars || scalars->empty()) return std::nullopt;
    return scalars->front();
}

inline std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace tervix::view

// The completion token for an awaited asio operation that hands back its
// error beside its result instead of throwing it:
// `auto [ec, n] = co_await stream.async_read_some(buffer, kTuple);`
#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace awaited {

inline constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace awaited

// Results of operations that can fail in an expected way, and TRY, which hands a failure on to the caller.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace base {

/// A value or the reason there is none. Error types carry a full sentence for the musician (see `message()`).
template <class T, class E>
using Result = std::expected<T, E>;

/// Wraps an error so that it converts to any `Result<T, E>`.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& error) {
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace base

/// Evaluates a `Result`; on failure returns its error from the enclosing function, otherwise yields the value.
/// The enclosing function's error type must be constructible from the inner one.
#define TRY(...)                                                          \
    __extension__({                                                       \
        auto&& quova_try_result_ = (__VA_ARGS__);                         \
        if (!quova_try_result_) {                                         \
            return std::unexpected(std::move(quova_try_result_).error()); \
        }                                                                 \
        std::move(quova_try_result_).value();                             \
    })

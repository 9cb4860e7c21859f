// An optional value kept on the heap and copied deeply, for large parts of syntax records that are rarely present,
// so that the common records stay small.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace orvik_core::syntax {

template <class T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: converts like std::optional
    Boxed(std::optional<T> value)                                      // NOLINT: converts like std::optional
        : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) {
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        }
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    [[nodiscard]] bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }

    bool operator==(const Boxed& other) const {
        if (!value_ || !other.value_) {
            return !value_ && !other.value_;
        }
        return *value_ == *other.value_;
    }

  private:
    std::unique_ptr<T> value_;
};

}  // namespace orvik_core::syntax

// Property-list values as the Audio Unit interfaces pass them: counted strings, numbers, data, arrays,
// dictionaries, booleans and URLs, with their binary and XML serialisations. Units in component modules reach
// the same values through the host's service table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavlo/audio_unit/platform/component_abi.h"

namespace kavlo::audio_unit::cf {

void retain(CFTypeRef value);
void release(CFTypeRef value);
[[nodiscard]] QuovaCfType type_of(CFTypeRef value);

[[nodiscard]] CFStringRef string_create(std::string_view utf8);
/// The text of a string, or none for anything else.
[[nodiscard]] std::optional<std::string_view> string_view(CFTypeRef value);
[[nodiscard]] CFNumberRef number_create(std::int64_t value);
[[nodiscard]] CFNumberRef number_create_real(double value);
/// Integer numbers, and real numbers that are exactly one, as a signed 64-bit integer.
[[nodiscard]] std::optional<std::int64_t> number_as_int64(CFTypeRef value);
[[nodiscard]] CFDataRef data_create(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::span<const std::uint8_t>> data_bytes(CFTypeRef value);
[[nodiscard]] CFTypeRef boolean_create(bool value);
/// The array retains its values.
[[nodiscard]] CFArrayRef array_create(std::span<const CFTypeRef> values);
[[nodiscard]] std::size_t array_count(CFTypeRef value);
[[nodiscard]] CFTypeRef array_get(CFTypeRef value, std::size_t index);
[[nodiscard]] CFDictionaryRef dictionary_create();
/// Retains the value, replacing (and releasing) one under the same key.
void dictionary_set(CFDictionaryRef dictionary, std::string_view key, CFTypeRef value);
[[nodiscard]] CFTypeRef dictionary_get(CFTypeRef dictionary, std::string_view key);

enum class PropertyListFormat : std::uint8_t { Binary, Xml };
/// The serialised form, or none when the value holds something a property list cannot.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> property_list_data(CFTypeRef value, PropertyListFormat format);
/// A new value from either serialised form, or none when the bytes are not a property list.
[[nodiscard]] CFPropertyListRef property_list_from_data(std::span<const std::uint8_t> bytes);

/// The services a component module is handed.
[[nodiscard]] const QuovaAudioHost& host_services();

/// One counted reference, released when the holder goes.
class Ref {
  public:
    Ref() = default;
    /// Takes over a reference the caller owns.
    [[nodiscard]] static Ref adopt(CFTypeRef value) {
        Ref r;
        r.value_ = value;
        return r;
    }
    /// Adds a reference of its own.
    [[nodiscard]] static Ref retained(CFTypeRef value) {
        if (value != nullptr) {
            retain(value);
        }
        return adopt(value);
    }
    Ref(const Ref& other) : value_(other.value_) {
        if (value_ != nullptr) {
            retain(value_);
        }
    }
    Ref(Ref&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Ref() {
        if (value_ != nullptr) {
            release(value_);
        }
    }
    [[nodiscard]] CFTypeRef get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

  private:
    CFTypeRef value_ = nullptr;
};

}  // namespace kavlo::audio_unit::cf

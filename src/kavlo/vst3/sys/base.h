// The basic vocabulary of the published VST 3 binary interface as it stands on Linux: fixed-width types, result
// codes, 16-byte interface identifiers, and FUnknown, the root of every interface.
//
// Interfaces are declared as plain structures: an interface pointer points at an object whose first word is a
// pointer to a table of operations, and each table lists the operations of the interface and of everything it
// derives from, in the published order. The operations take the interface pointer as their first argument, which
// is how the platform's C++ ABI passes `this`, so these tables are the ones a plug-in's compiler lays out for its
// own classes. Interfaces have no destructor entry: objects are destroyed by their last `release`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kavlo::sys::vst {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using tresult = int32;

// Result codes as published for platforms without COM compatibility.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

/// A 16-byte class or interface identifier. Outside Windows the published form is each of the four 32-bit words
/// in big-endian byte order, the first word first.
struct Tuid {
    std::array<char, 16> bytes{};

    [[nodiscard]] const char* data() const { return bytes.data(); }
    [[nodiscard]] bool matches(const char* other) const {
        return other != nullptr && std::memcmp(bytes.data(), other, 16) == 0;
    }
    friend bool operator==(const Tuid&, const Tuid&) = default;
};

[[nodiscard]] constexpr Tuid make_tuid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) {
    Tuid id;
    const uint32 words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
        id.bytes[4 * i + 0] = static_cast<char>((words[i] >> 24) & 0xFF);
        id.bytes[4 * i + 1] = static_cast<char>((words[i] >> 16) & 0xFF);
        id.bytes[4 * i + 2] = static_cast<char>((words[i] >> 8) & 0xFF);
        id.bytes[4 * i + 3] = static_cast<char>(words[i] & 0xFF);
    }
    return id;
}

struct FUnknown;

struct FUnknownVtbl {
    tresult (*queryInterface)(FUnknown* self, const char* iid, void** obj);
    uint32 (*addRef)(FUnknown* self);
    uint32 (*release)(FUnknown* self);
};
static_assert(sizeof(FUnknownVtbl) == 3 * sizeof(void*));

struct FUnknown {
    static constexpr Tuid iid = make_tuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    const FUnknownVtbl* vtbl;

    tresult queryInterface(const char* id, void** obj) { return vtbl->queryInterface(this, id, obj); }
    uint32 addRef() { return vtbl->addRef(this); }
    uint32 release() { return vtbl->release(this); }
};
static_assert(sizeof(FUnknown) == sizeof(void*));

/// The FUnknown view of any interface pointer (the same address).
template <class I>
[[nodiscard]] FUnknown* unknown(I* object) {
    return reinterpret_cast<FUnknown*>(object);
}

/// One counted reference to an interface: released when the holder goes, added when it is copied.
template <class I>
class Ref {
  public:
    Ref() = default;
    /// Takes over a reference the caller already holds.
    [[nodiscard]] static Ref adopt(I* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    /// Takes a new reference of its own.
    [[nodiscard]] static Ref share(I* object) {
        if (object != nullptr) {
            unknown(object)->addRef();
        }
        return adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_ != nullptr) {
            unknown(object_)->addRef();
        }
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (I* object = std::exchange(object_, nullptr)) {
            unknown(object)->release();
        }
    }
    /// Hands the reference over to the caller.
    [[nodiscard]] I* detach() { return std::exchange(object_, nullptr); }

    [[nodiscard]] I* get() const { return object_; }
    I* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    I* object_ = nullptr;
};

/// The outcome of asking an object for another of its interfaces: the raw result and the reference, which is
/// present only when the call succeeded with an object.
template <class I>
struct Query {
    tresult result = kNoInterface;
    Ref<I> ref;
};

template <class Wanted, class I>
[[nodiscard]] Query<Wanted> query(I* object) {
    Query<Wanted> answer;
    if (object == nullptr) {
        return answer;
    }
    void* obj = nullptr;
    answer.result = unknown(object)->queryInterface(Wanted::iid.data(), &obj);
    if (answer.result == kResultOk && obj != nullptr) {
        answer.ref = Ref<Wanted>::adopt(static_cast<Wanted*>(obj));
    }
    return answer;
}

}  // namespace kavlo::sys::vst

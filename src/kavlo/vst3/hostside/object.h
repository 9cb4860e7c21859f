// What every host object handed to a plug-in shares: the binary layout (one operation table per offered
// interface at the start of the object, then one plain reference count), the host's owning reference, and the
// rule that nothing thrown inside an operation reaches the plug-in: it becomes kInternalError and is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "kavlo/vst3/sys/base.h"

namespace kavlo::hostside {

namespace vst = sys::vst;

/// The count every host object keeps after its tables. Plain integers: each object is used by one thread at
/// a time.
struct Counted {
    std::uint32_t references = 1;
    std::uint32_t panics = 0;  // operations that threw and answered kInternalError
};

/// The object that a view (the address of one of its table pointers) belongs to.
template <class Object>
[[nodiscard]] Object* owner_of(void* view, std::size_t table_index) {
    return reinterpret_cast<Object*>(static_cast<char*>(view) - table_index * sizeof(void*));
}

/// Runs an operation for a plug-in; a throw is counted and answered with `fallback`.
template <class T, class F>
T guarded(Counted& count, T fallback, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        if (count.panics != UINT32_MAX) {
            ++count.panics;
        }
        return fallback;
    }
}

template <class F>
vst::tresult guarded_call(Counted& count, F&& body) noexcept {
    return guarded<vst::tresult>(count, vst::kInternalError, std::forward<F>(body));
}

/// addRef and release over a Counted: release destroys the object (with `delete`) at zero.
template <class Object>
std::uint32_t add_reference(Object* object) noexcept {
    return ++object->count.references;
}

template <class Object>
std::uint32_t release_reference(Object* object) noexcept {
    std::uint32_t left = --object->count.references;
    if (left == 0) {
        delete object;
    }
    return left;
}

/// The start of every queryInterface: a result place and an identifier are required, and the place is
/// cleared first. Returns whether to go on.
inline bool begin_query(const char* iid, void** obj, vst::tresult& result) {
    if (obj == nullptr) {
        result = vst::kInvalidArgument;
        return false;
    }
    *obj = nullptr;
    if (iid == nullptr) {
        result = vst::kInvalidArgument;
        return false;
    }
    return true;
}

/// The whole queryInterface of an object that offers one interface besides FUnknown, through its first table:
/// `view` is what the plug-in called, `object` the host object it belongs to.
template <class Interface, class Object>
vst::tresult query_single(Object* object, void* view, const char* iid, void** obj) noexcept {
    vst::tresult result = vst::kResultOk;
    if (!begin_query(iid, obj, result)) {
        return result;
    }
    if (!vst::FUnknown::iid.matches(iid) && !Interface::iid.matches(iid)) {
        return vst::kNoInterface;
    }
    add_reference(object);
    *obj = view;
    return vst::kResultOk;
}

/// The host's own reference to one of its objects; the object goes when its last holder releases it.
template <class Object>
class HostRef {
  public:
    HostRef() = default;
    /// Takes over the reference an object is made with.
    explicit HostRef(Object* adopted) : object_(adopted) {}
    HostRef(const HostRef& other) : object_(other.object_) {
        if (object_ != nullptr) {
            add_reference(object_);
        }
    }
    HostRef(HostRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    HostRef& operator=(HostRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~HostRef() { reset(); }

    void reset() {
        if (Object* object = std::exchange(object_, nullptr)) {
            release_reference(object);
        }
    }
    [[nodiscard]] Object* get() const { return object_; }
    Object* operator->() const { return object_; }
    Object& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    Object* object_ = nullptr;
};

/// Makes a host object with its one reference held by the returned owner.
template <class Object, class... Args>
[[nodiscard]] HostRef<Object> make_host(Args&&... args) {
    return HostRef<Object>(new Object(std::forward<Args>(args)...));
}

}  // namespace kavlo::hostside

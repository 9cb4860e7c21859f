/*
 * Stores typed values under string keys for a plug-in and reads them back through the attribute
 * list interface. The table functions check their arguments, then use set and find on one vector
 * of entries, whose variant records the kind of each value. A getter succeeds only when the key
 * exists and holds exactly the kind asked for; otherwise it returns kResultFalse and leaves the
 * outputs untouched. Setters copy what they are given, so the caller's buffers may go away
 * afterwards.
 */
#include "kavlo/vst3/hostside/attributes.h"

#include <algorithm>
#include <cstring>

namespace kavlo::hostside::attributes {
namespace {

AttributeListObject* self_of(void* self) {
    return owner_of<AttributeListObject>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IAttributeList>(self_of(self), self, iid, obj);
}

template <class T>
vst::tresult get_number(vst::IAttributeList* self, vst::AttrID id, T* value) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        if (id == nullptr || value == nullptr) {
            return vst::kInvalidArgument;
        }
        const AttrValue* found = list->find(id);
        // Kinds are not converted: a key set as the integer 3 gives kResultFalse when read as a
        // double.
        if (found == nullptr || !std::holds_alternative<T>(*found)) {
            return vst::kResultFalse;
        }
        *value = std::get<T>(*found);
        return vst::kResultOk;
    });
}

template <class T>
vst::tresult set_number(vst::IAttributeList* self, vst::AttrID id, T value) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        if (id == nullptr) {
            return vst::kInvalidArgument;
        }
        list->set(id, value);
        return vst::kResultOk;
    });
}

vst::tresult set_string(vst::IAttributeList* self, vst::AttrID id, const vst::TChar* string) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        if (id == nullptr || string == nullptr) {
            return vst::kInvalidArgument;
        }
        // The source is read up to its terminating zero, so it must have one.
        list->set(id, std::make_shared<const std::u16string>(string));
        return vst::kResultOk;
    });
}

vst::tresult get_string(vst::IAttributeList* self, vst::AttrID id, vst::TChar* string, vst::uint32 size_in_bytes) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        if (id == nullptr || string == nullptr) {
            return vst::kInvalidArgument;
        }
        const AttrValue* found = list->find(id);
        using Text = std::shared_ptr<const std::u16string>;
        // At least one whole unit is needed for the terminator. With a size of 0 or 1 the unsigned
        // subtraction below would wrap around to a huge length.
        if (found == nullptr || !std::holds_alternative<Text>(*found) || size_in_bytes < 2) {
            return vst::kResultFalse;
        }
        const std::u16string& text = *std::get<Text>(*found);
        // The size is in bytes and one unit is kept for the terminator: 8 bytes hold 4 units, so
        // "hello" is cut to "hel" plus the zero. A cut text still returns kResultOk.
        std::size_t units = std::min<std::size_t>(text.size(), size_in_bytes / 2 - 1);
        std::copy_n(text.data(), units, string);
        string[units] = 0;
        return vst::kResultOk;
    });
}

vst::tresult set_binary(vst::IAttributeList* self, vst::AttrID id, const void* data, vst::uint32 size) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        // A null pointer is accepted only with size 0, which stores an empty value.
        if (id == nullptr || (data == nullptr && size != 0)) {
            return vst::kInvalidArgument;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        list->set(id, data == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(bytes, bytes + size));
        return vst::kResultOk;
    });
}

vst::tresult get_binary(vst::IAttributeList* self, vst::AttrID id, const void** data, vst::uint32* size) {
    AttributeListObject* list = self_of(self);
    return guarded_call(list->count, [&] {
        if (id == nullptr || data == nullptr || size == nullptr) {
            return vst::kInvalidArgument;
        }
        const AttrValue* found = list->find(id);
        if (found == nullptr || !std::holds_alternative<std::vector<std::uint8_t>>(*found)) {
            return vst::kResultFalse;
        }
        // The caller gets a pointer into the list, not a copy. It stays good while other keys are
        // added, since moving a vector keeps its bytes in place, but ends when this key is set
        // again or the list is destroyed. For an empty value the size is 0 and the pointer may be
        // null.
        const auto& bytes = std::get<std::vector<std::uint8_t>>(*found);
        *data = bytes.data();
        *size = static_cast<vst::uint32>(bytes.size());
        return vst::kResultOk;
    });
}

// The order of the entries must match the interface's table, since callers reach them by position.
constexpr vst::IAttributeListVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    set_number<std::int64_t>,
    get_number<std::int64_t>,
    set_number<double>,
    get_number<double>,
    set_string,
    get_string,
    set_binary,
    get_binary,
};

}  // namespace

AttributeListObject::AttributeListObject() : vtbl(&kTable) {}

void AttributeListObject::set(std::string key, AttrValue value) {
    // The linear search keeps keys unique: setting "a", "b" and then "a" again leaves two entries,
    // with "a" still first.
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    // Growing the vector can move the entries, so a pointer from find must not be kept across a
    // call to set.
    entries.emplace_back(std::move(key), std::move(value));
}

const AttrValue* AttributeListObject::find(std::string_view key) const {
    for (const auto& entry : entries) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

HostRef<AttributeListObject> make_attribute_list() {
    return make_host<AttributeListObject>();
}

}  // namespace kavlo::hostside::attributes

// The attribute list a host hands out inside messages and channel contexts: keyed integers, floats, UTF-16
// strings and bytes, in the order their keys were first set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/host.h"

namespace kavlo::hostside::attributes {

using AttrValue = std::variant<std::int64_t, double, std::shared_ptr<const std::u16string>, std::vector<std::uint8_t>>;

struct AttributeListObject {
    const vst::IAttributeListVtbl* vtbl;
    Counted count;
    std::vector<std::pair<std::string, AttrValue>> entries;

    AttributeListObject();

    [[nodiscard]] vst::IAttributeList* list() { return reinterpret_cast<vst::IAttributeList*>(this); }
    /// Stores a value; an existing key keeps its place and takes the new value, whatever its kind was.
    void set(std::string key, AttrValue value);
    [[nodiscard]] const AttrValue* find(std::string_view key) const;
};

[[nodiscard]] HostRef<AttributeListObject> make_attribute_list();

}  // namespace kavlo::hostside::attributes

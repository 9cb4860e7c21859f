// Property lists from outside: nesting that the parser could not unwind is refused before it parses.
#include <gtest/gtest.h>

#include <string>

#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::audio_unit::cf {
namespace {

// Feeds XML and binary property lists to the parser wrapper and checks that shallow ones load,
// while very deep or circular ones come back empty. The deep documents are written by hand, byte
// by byte for the binary form. Parsed and created objects are adopted by a Ref, which then owns
// them. A last test sends values through both forms and back.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Even levels are arrays and odd ones dictionaries, so both kinds of nesting count and the root is
// an array. The closing tags run from the innermost level outwards to match.
std::string nested_xml(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) {
        xml += i % 2 == 0 ? "<array>" : "<dict><key>k</key>";
    }
    for (int i = depth - 1; i >= 0; --i) {
        xml += i % 2 == 0 ? "</array>" : "</dict>";
    }
    return xml + "</plist>";
}

/// A binary property list of `count` one-element arrays, each holding the next; the last holds `last`, which
/// may be one more empty array after them.
std::vector<std::uint8_t> chained_binary(std::size_t count, std::size_t last) {
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    // When the last array points at index count, one more object must exist there, so an empty
    // array is added. Any smaller index points back into the chain: with count 3 and last 0 the
    // links run 0, 1, 2, 0.
    std::size_t objects = last == count ? count + 1 : count;
    for (std::size_t i = 0; i < count; ++i) {
        offsets.push_back(out.size());
        std::size_t next = i + 1 < count ? i + 1 : last;
        // 0xA1 marks an array of one element, and its reference follows in three bytes, high byte
        // first. Two bytes would stop at 65535, too few for the chain of 200000.
        out.push_back(0xA1);
        out.push_back(static_cast<std::uint8_t>(next >> 16));
        out.push_back(static_cast<std::uint8_t>(next >> 8));
        out.push_back(static_cast<std::uint8_t>(next));
    }
    if (objects > count) {
        offsets.push_back(out.size());
        out.push_back(0xA0);
    }
    // The table starts right after the last object and gives each object's position in four bytes,
    // high byte first.
    std::size_t table = out.size();
    for (std::size_t offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(offset >> shift));
        }
    }
    auto put64 = [&](std::uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    // Begins the 32-byte trailer: six zero bytes, two size bytes, then three 8-byte numbers for
    // the object count, the root's index and the table's position.
    for (int i = 0; i < 6; ++i) {
        out.push_back(0);
    }
    out.push_back(4);  // offset size
    out.push_back(3);  // reference size
    put64(objects);
    put64(0);
    put64(table);
    return out;
}

TEST(PropertyList, DeeplyNestedDocumentsAreRefusedBeforeParsing) {
    Ref shallow = Ref::adopt(property_list_from_data(bytes_of(nested_xml(10))));
    EXPECT_EQ(type_of(shallow.get()), kQuovaCfArray);
    EXPECT_FALSE(property_list_from_data(bytes_of(nested_xml(100000))));

    // Ten linked arrays and an empty one at the end, a sound document showing that the hand-made
    // layout parses. The refusals below are thus due to depth or the loop, not to a malformed
    // file.
    Ref chain = Ref::adopt(property_list_from_data(chained_binary(10, 10)));
    EXPECT_EQ(type_of(chain.get()), kQuovaCfArray);
    EXPECT_FALSE(property_list_from_data(chained_binary(200000, 200000)));
    EXPECT_FALSE(property_list_from_data(chained_binary(3, 0)));  // an array inside itself
}

TEST(PropertyList, ValuesRoundTripThroughBothForms) {
    Ref d = Ref::adopt(dictionary_create());
    Ref n = Ref::adopt(number_create(-7));
    Ref r = Ref::adopt(number_create_real(2.5));
    Ref inner = Ref::adopt(array_create(std::vector<CFTypeRef>{n.get(), r.get()}));
    dictionary_set(d.get(), "list", inner.get());
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        auto bytes = property_list_data(d.get(), format).value();
        Ref back = Ref::adopt(property_list_from_data(bytes));
        // The list is not adopted, so it is used only while the parsed dictionary is still held.
        CFTypeRef list = dictionary_get(back.get(), "list");
        ASSERT_EQ(array_count(list), 2u);
        EXPECT_EQ(number_as_int64(array_get(list, 0)), -7);
        // A fractional number gives no integer at all, rather than being cut to 2.
        EXPECT_FALSE(number_as_int64(array_get(list, 1)));  // 2.5 is not a whole number
    }
}

}  // namespace
}  // namespace kavlo::audio_unit::cf

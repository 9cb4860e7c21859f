/*
 * Feeds pickles written opcode by opcode to Pickle::parse and checks either the exact error with
 * its byte offset or the values that come out. A parsed pickle has a root value; lists, dicts and
 * objects are nodes that values refer to by index, which is how sharing and cycles are expressed,
 * and node_as fetches one as the expected kind. The tests also fix the limits on input size and on
 * the number of values built.
 */
#include "quova/virtuoso/checkpoint/pickle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quova/virtuoso/support/pickle_writer.h"

namespace quova_virtuoso::checkpoint::pickle {
namespace {

using quova_virtuoso_tests::PickleWriter;

// Success is turned into the word "parsed", so a case that is wrongly accepted shows up as an
// ordinary text mismatch.
std::string failure(const PickleWriter& w) {
    const auto parsed = Pickle::parse(w.bytes());
    return parsed ? "parsed" : parsed.error().message();
}

TEST(Pickle, RefusesDamagedAndHostilePicklesWithTheirOffset) {
    struct Case {
        PickleWriter pickle;
        const char* message;
    };
    // Offsets point at the opcode that fails, not at its operand. In the REDUCE callable case,
    // text("x") takes 6 bytes (opcode, four length bytes, one character) and the empty tuple is
    // byte 6, so REDUCE is at byte 7. A truncated BININT is reported at byte 0, where its opcode
    // stands. A value beneath an open mark is out of reach for STOP, hence the underflow after
    // none and mark.
    const Case cases[] = {
        {PickleWriter(), "pickle has no STOP opcode"},
        {PickleWriter().proto(2).none(), "pickle has no STOP opcode"},
        {PickleWriter().proto(2).op(0x8A), "unsupported pickle opcode 0x8a at byte 2"},
        {PickleWriter().proto(3), "unsupported pickle protocol 3"},
        {PickleWriter().proto(2).stop(), "pickle stack underflow at byte 2"},
        {PickleWriter().none().mark().stop(), "pickle stack underflow at byte 2"},
        {PickleWriter().none().tuple(), "pickle MARK missing at byte 1"},
        {PickleWriter().empty_list().appends(), "pickle MARK missing at byte 1"},
        {PickleWriter().empty_dict().setitems(), "pickle MARK missing at byte 1"},
        {PickleWriter().binget(7), "pickle memo slot 7 is empty at byte 0"},
        {PickleWriter().op(0x4A).op(1), "pickle ends unexpectedly at byte 0"},
        {PickleWriter().op(0x63).op('a'), "pickle ends unexpectedly at byte 0"},
        {PickleWriter().none().tuple2(), "pickle stack underflow at byte 1"},
        {PickleWriter().none().none().append(), "invalid pickle at byte 2: APPEND target is not a list"},
        {PickleWriter().empty_list().none().none().setitem(), "invalid pickle at byte 3: SETITEM target is not a dict"},
        {PickleWriter().empty_dict().mark().none().setitems(),
         "invalid pickle at byte 3: SETITEMS with an odd number of items"},
        {PickleWriter().none().none().build(), "invalid pickle at byte 2: BUILD target is not an object or dict"},
        {PickleWriter().text("x").empty_tuple().reduce(), "invalid pickle at byte 7: REDUCE callable is not a global"},
        {PickleWriter().global("os", "system").none().reduce(),
         "invalid pickle at byte 12: REDUCE arguments are not a tuple"},
        {PickleWriter().mark().text("storage").global("torch", "FloatStorage").text("0").text("cpu").tuple().op(0x51),
         "invalid pickle at byte 48: unsupported persistent id"},
        {PickleWriter().none().op(0x51), "invalid pickle at byte 1: persistent id is not a tuple"},
        {PickleWriter().global("_codecs", "encode").text("x").text("utf-16").tuple2().reduce(),
         "invalid pickle at byte 34: unsupported encoding utf-16"},
        {PickleWriter().global("_codecs", "encode").text("\xc4\x80").text("latin1").tuple2().reduce(),
         "invalid pickle at byte 35: latin-1 text has a character above U+00FF"},
        {PickleWriter().global("builtins", "dict").text("x").tuple1().reduce(),
         "invalid pickle at byte 22: dict() argument is not a sequence"},
        {PickleWriter().global("torch._utils", "_rebuild_tensor_v2").none().tuple1().reduce(),
         "invalid pickle at byte 35: _rebuild_tensor_v2 takes 6 or 7 arguments"},
        {PickleWriter().text("\xff"), "invalid pickle at byte 0: BINUNICODE is not valid UTF-8"},
    };
    // Uses an expectation, not an assertion, so one mismatch does not hide the cases after it.
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.pickle), c.message);
    }
}

TEST(Pickle, ARefusedGlobalIsKeptAsInertDataAndNeverCalled) {
    PickleWriter w;
    // The pickle is accepted: reducing this global gives an Object that records the global's two
    // names and the items of the argument tuple, and parsing goes on to STOP.
    w.proto(2).global("os", "system").text("rm -rf /").tuple1().reduce().stop();
    const auto parsed = Pickle::parse(w.bytes());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    const auto* object = parsed->node_as<Object>(parsed->root);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->type, (Global{"os", "system"}));
    ASSERT_EQ(object->arguments.size(), 1U);
    EXPECT_EQ(*text_of(object->arguments[0]), "rm -rf /");
}

TEST(Pickle, SizeLimitIsCheckedBeforeAnyOpcode) {
    // The message shows that max_bytes is 16,777,216, so this input is one byte over. It has no
    // STOP either, yet the size is what gets reported.
    std::vector<std::uint8_t> too_large(Pickle::max_bytes + 1, 0x4E);
    EXPECT_EQ(Pickle::parse(too_large).error().message(), "pickle is too large (16777217 bytes)");
    std::vector<std::uint8_t> largest(Pickle::max_bytes, 0x28);  // marks only: bounded by the data itself
    // Exactly at the limit: one value, then marks, then STOP. The underflow shows that the size
    // was accepted and that parsing ran to the last opcode, which found a mark above the value.
    largest[0] = 0x4E;
    largest.back() = 0x2E;
    EXPECT_EQ(Pickle::parse(largest).error().kind, PickleErrorKind::StackUnderflow);
}

TEST(Pickle, ConstructorCopiesCountAgainstTheValueLimit) {
    // A list of 100,000 items copied by list() 25 times would hold 2.5 million values from a pickle of 100 KB.
    const auto copies = [](int count) {
        PickleWriter w;
        // The list goes into memo slot 0 and the global builtins.list into slot 1, so each copy
        // below costs only a few bytes of pickle.
        w.proto(2).empty_list().mark();
        for (int i = 0; i < 100'000; ++i) {
            w.none();
        }
        w.appends().binput(0).global("builtins", "list").binput(1);
        for (int i = 0; i < count; ++i) {
            // Pushes the callable and the list, wraps the list in a one-item tuple and calls. Each
            // result stays on the stack, and STOP takes the top one, the last copy.
            w.binget(1).binget(0).tuple1().reduce();
        }
        return Pickle::parse(w.stop().bytes());
    };
    // 19 copies hold 1.9 million items and pass; 25 hold 2.5 million and are refused, so the limit
    // takes effect between the two.
    const auto few = copies(19);
    ASSERT_TRUE(few.has_value()) << few.error().message();
    EXPECT_EQ(few->node_as<List>(few->root)->items.size(), 100'000U);
    const auto many = copies(25);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().message(), "pickle builds too many values");
}

TEST(Pickle, DictionaryKeysFollowTheirHashableForm) {
    PickleWriter w;
    // Five pairs are set at once: 1 to a, true to b, the text "1" to c, and 1.0 to d and then to
    // e. The second pair overwrites the first and the two float keys stay apart, which leaves four
    // entries.
    w.empty_dict().mark().integer(1).text("a").boolean(true).text("b").text("1").text("c").floating(1.0).text("d");
    w.floating(1.0).text("e").setitems().stop();
    const auto parsed = Pickle::parse(w.bytes());
    ASSERT_TRUE(parsed.has_value());
    const auto* dict = parsed->node_as<Dict>(parsed->root);
    ASSERT_NE(dict, nullptr);
    // 1 and true are one key that keeps its place; the text "1" is another; float keys are never merged.
    ASSERT_EQ(dict->entries().size(), 4U);
    EXPECT_EQ(*text_of(dict->entries()[0].second), "b");
    // Looks up the text key, not the integer: the integer's entry holds "b". A key that is absent
    // gives a null pointer.
    EXPECT_EQ(*text_of(*dict->get("1")), "c");
    EXPECT_EQ(dict->get("2"), nullptr);
}

TEST(Pickle, MemoSharesContainersAndPersistentIdsBecomeStorages) {
    PickleWriter w;
    // The list is stored in the memo while still empty. Because the memo keeps a reference, the
    // items appended later are seen through it too, including the list itself.
    w.proto(2).empty_list().binput(0).mark();
    w.storage("0", 6).binget(0).appends().stop();
    const auto parsed = Pickle::parse(w.bytes());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    const auto* list = parsed->node_as<List>(parsed->root);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 2U);
    // A storage sits directly in the value, unlike a list, which is reached through a NodeRef.
    // get_if gives null if the value is of another kind.
    const auto* storage = std::get_if<StorageValue>(&list->items[0]);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->storage->size, 6U);
    EXPECT_EQ(storage->storage->key, "0");
    // The memo handed back the list itself: it now contains itself.
    EXPECT_EQ(std::get<NodeRef>(list->items[1]).index, std::get<NodeRef>(parsed->root).index);
}

TEST(Pickle, ContiguityAllowsAnyStrideOnUnitDimensions) {
    struct Case {
        std::vector<std::uint64_t> size, stride;
        bool contiguous;
    };
    // Strides count elements, and in a contiguous tensor the last dimension steps by 1 and each
    // one before it by the product of the sizes after it: {2, 3} needs {3, 1}. With {1, 3} the
    // stride 99 is never stepped over, so it does not matter. No dimensions at all is a scalar,
    // and unequal numbers of sizes and strides are refused.
    const Case cases[] = {
        {{2, 3}, {3, 1}, true}, {{2, 3}, {1, 2}, false}, {{1, 3}, {99, 1}, true}, {{}, {}, true}, {{3}, {1, 1}, false},
    };
    for (const auto& c : cases) {
        // Only sizes and strides are filled in, because the answer depends on nothing else.
        TensorRef t;
        t.size = c.size;
        t.stride = c.stride;
        EXPECT_EQ(t.is_contiguous(), c.contiguous) << c.size.size();
    }
}

}  // namespace
}  // namespace quova_virtuoso::checkpoint::pickle

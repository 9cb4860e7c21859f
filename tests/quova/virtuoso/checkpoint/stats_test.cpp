/*
 * Tests two routes to normalisation statistics: reading them from JSON text, and converting them
 * from a checkpoint's pickle into JSON. The conversion tests need no file on disk: `convert`
 * writes pickle opcodes in memory, parses them and passes the graph to the converter, while
 * lambdas write the parts that a test varies. These lambdas work on the same pickle stack as
 * `convert`, so each must leave the dictionary it was given on top. Refusals are compared by
 * message text, so rewording an error means changing the tests too.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "quova/virtuoso/checkpoint/checkpoint.h"
#include "quova/virtuoso/support/pickle_writer.h"
#include "quova/virtuoso/weights/stats.h"

namespace quova_virtuoso {
namespace {

using quova_virtuoso_tests::PickleWriter;

// A two-element list is taken as mean then deviation, while an object is read by field name:
// `tempo` writes stds 2 before mean 1 and still gives {1, 2}. The unknown key `extra` is accepted,
// and the absent `measure_keys` and `key_to_dim` come back empty.
TEST(StatsFile, ReadsObjectsOrPairsAndRequiresEveryOutput) {
    const auto pairs = stats::Stats::from_json(
        R"({"stats": {"velocity": [64.5, 12.25], "tempo": {"stds": 2, "mean": 1}},
            "input_keys": ["tempo"], "output_keys": ["velocity"], "extra": true})");
    ASSERT_TRUE(pairs.has_value()) << pairs.error().message();
    EXPECT_EQ(pairs->stats.at("velocity"), (stats::KeyStats{64.5, 12.25}));
    EXPECT_EQ(pairs->stats.at("tempo"), (stats::KeyStats{1.0, 2.0}));
    EXPECT_TRUE(pairs->measure_keys.empty());
    EXPECT_TRUE(pairs->key_to_dim.empty());

    struct Case {
        const char* text;
        // Compared as a prefix only, because some rows leave open what the parser reports after
        // "invalid stats JSON: ".
        const char* starts;
    };
    const Case refused[] = {
        {R"({"stats": {}, "input_keys": [], "output_keys": ["velocity"]})",
         "stats are missing normalization of output \"velocity\""},
        {R"({"stats": {}, "stats": {}, "input_keys": [], "output_keys": []})", "invalid stats JSON: "},
        {R"({"stats": {"v": {"mean": 1}}, "input_keys": [], "output_keys": []})",
         "invalid stats JSON: missing field `stds`"},
        {R"({"stats": {}, "output_keys": []})", "invalid stats JSON: missing field `input_keys`"},
        {R"({"stats": {}, "input_keys": [], "output_keys": []} x)", "invalid stats JSON: "},
    };
    for (const auto& c : refused) {
        const auto read = stats::Stats::from_json(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_TRUE(read.error().message().starts_with(c.starts)) << read.error().message();
    }
}

// Statistics whose one feature "v" has the mean and deviation written by `values`, and key lists written by
// `lists` (after "stats").
base::Result<base::JsonValue, checkpoint::CheckpointError> convert(
    const std::function<void(PickleWriter&)>& values,
    const std::function<void(PickleWriter&)>& lists = [](PickleWriter& w) {
        w.text("input_keys").empty_list().setitem().text("output_keys").empty_list().setitem();
    }) {
    PickleWriter w;
    // Three dictionaries are now open on the stack: the root, the one for "stats" and the one for
    // "v", which `values` fills.
    w.empty_dict().text("stats").empty_dict().text("v").empty_dict();
    values(w);
    // The first setitem stores "v" in the statistics and the second stores "stats" in the root, so
    // `lists` finds the root on top and adds its keys beside "stats".
    w.setitem().setitem();
    lists(w);
    w.stop();
    const auto graph = checkpoint::pickle::Pickle::parse(w.bytes());
    // An ASSERT cannot stand here, since it returns no value and this function has to return a
    // result.
    EXPECT_TRUE(graph.has_value()) << graph.error().message();
    return checkpoint::stats_to_json(*graph, graph->root);
}

// A NumPy float32 scalar of `value` in the given byte order.
void numpy_float(PickleWriter& w, float value, bool big_endian) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    std::string latin;
    // Shifts pick the bytes in file order: -1.75F has the bits 0xBFE00000, giving BF E0 00 00 in
    // big-endian order and 00 00 E0 BF in little-endian order.
    for (int i = 0; i < 4; ++i) {
        const int shift = big_endian ? 8 * (3 - i) : 8 * i;
        const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
        // Bytes above 0x7F are written as their latin-1 characters in UTF-8.
        if (byte < 0x80) {
            latin.push_back(static_cast<char>(byte));
        } else {
            // Two UTF-8 bytes carry the one character: 0xE0 becomes C3 A0.
            latin.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            latin.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    w.global("numpy.core.multiarray", "scalar");
    w.global("numpy", "dtype").text("f4").boolean(false).boolean(true).tuple3().reduce();
    // "f4" alone does not tell the byte order; the second element of this state tuple does, so it
    // must agree with the order used in the loop above.
    w.mark().integer(3).text(big_endian ? ">" : "<").none().tuple().build();
    // A call to `_codecs.encode` with latin1 turns the text back into the four raw bytes, one per
    // character.
    w.global("_codecs", "encode").text(latin).text("latin1").tuple2().reduce();
    // The dtype and the bytes are the two arguments of `scalar`, which was pushed first and has
    // waited beneath them.
    w.tuple2().reduce();
}

TEST(StatsConversion, NumbersComeFromFloatsIntegersAndNumpyScalarsOfEitherByteOrder) {
    const auto little = convert([](PickleWriter& w) {
        w.text("mean");
        numpy_float(w, -1.75F, false);
        w.setitem().text("stds").integer(3).setitem();
    });
    ASSERT_TRUE(little.has_value()) << little.error().message();
    const auto big = convert([](PickleWriter& w) {
        w.text("mean");
        numpy_float(w, -1.75F, true);
        w.setitem().text("stds").integer(3).setitem();
    });
    ASSERT_TRUE(big.has_value()) << big.error().message();
    // Both pickles hold the same number, so a reader that ignored the byte order would make the
    // two results differ.
    EXPECT_EQ(*little, *big);
    const auto* v = little->member("stats")->member("v");
    // -1.75 is exact in binary, so widening it from float to double allows an exact comparison.
    EXPECT_EQ(v->member("mean")->number_or(0), -1.75);
    // The deviation was pickled as the integer 3 but is written as a floating-point number.
    EXPECT_EQ(base::write_json(*v->member("stds")), "3.0");
}

TEST(StatsConversion, RefusesNumbersThatAreNotFiniteAndKeysThatAreNotLists) {
    const auto infinite = convert([](PickleWriter& w) {
        w.text("mean").floating(0.0).setitem().text("stds").floating(std::numeric_limits<double>::infinity()).setitem();
    });
    ASSERT_FALSE(infinite.has_value());
    EXPECT_EQ(infinite.error().message(), "unexpected checkpoint layout: stats[v].stds is not a finite number");
    const auto missing = convert([](PickleWriter& w) { w.text("mean").floating(0.0).setitem(); });
    EXPECT_EQ(missing.error().message(), "unexpected checkpoint layout: stats[v] has no stds");

    const auto numbers = [](PickleWriter& w) {
        w.text("mean").floating(0.0).setitem().text("stds").floating(1.0).setitem();
    };
    // Passing `lists` replaces the default that writes both key lists, so here `output_keys` is
    // absent rather than empty.
    const auto no_outputs = convert(numbers, [](PickleWriter& w) { w.text("input_keys").empty_list().setitem(); });
    EXPECT_EQ(no_outputs.error().message(), "unexpected checkpoint layout: stats has no output_keys");
    // A configuration list whose content is the list itself ends with an error instead of recursing for ever.
    const auto self_content = convert(numbers, [](PickleWriter& w) {
        w.text("input_keys").empty_list().setitem().text("output_keys");
        // The new ListConfig is stored in memo slot 9 before it has any state, so the next line
        // can fetch it as its own `_content`.
        w.global("omegaconf.listconfig", "ListConfig").empty_tuple().reduce().binput(9);
        w.empty_dict().text("_content").binget(9).setitem().build().setitem();
    });
    ASSERT_FALSE(self_content.has_value());
    EXPECT_EQ(self_content.error().message(),
              "unexpected checkpoint layout: stats['output_keys'] is not a list of strings");
}

TEST(StatsConversion, ConfigurationListsAndNodesBecomePlainTexts) {
    const auto numbers = [](PickleWriter& w) {
        w.text("mean").floating(0.0).setitem().text("stds").floating(1.0).setitem();
    };
    const auto converted = convert(numbers, [](PickleWriter& w) {
        w.text("input_keys").global("omegaconf.listconfig", "ListConfig").empty_tuple().reduce();
        // The mark stays open while "a" and the whole AnyNode are pushed; `appends` then moves
        // both into the list at once.
        w.empty_dict().text("_content").empty_list().mark().text("a");
        w.global("omegaconf.nodes", "AnyNode")
            .empty_tuple()
            .reduce()
            .empty_dict()
            .text("_val")
            .text("b")
            .setitem()
            .build();
        // These calls close the nesting from the inside out: the elements into the list, the list
        // into `_content`, the state into the ListConfig, and that into the root.
        w.appends().setitem().build().setitem();
        // A None list of keys is accepted and becomes an empty list.
        w.text("output_keys").none().setitem();
        // The column range is a pickled tuple, which JSON can only show as the array [0,1].
        w.text("key_to_dim").empty_dict().text("input").empty_dict().text("a").integer(0).integer(1).tuple2().setitem();
        w.setitem().setitem();
    });
    ASSERT_TRUE(converted.has_value()) << converted.error().message();
    EXPECT_EQ(base::write_json(*converted->member("input_keys")), R"(["a","b"])");
    EXPECT_EQ(base::write_json(*converted->member("output_keys")), "[]");
    EXPECT_EQ(base::write_json(*converted->member("key_to_dim")), R"({"input":{"a":[0,1]}})");
}

}  // namespace
}  // namespace quova_virtuoso

/*
 * Checks that English text passes through untouched, that Spanish is found by its exact English
 * key with the given text as the fallback, and that {} placeholders are filled in order. The last
 * test reads the embedded Spanish asset as JSON and compares it, entry by entry, with what the
 * lookup returns.
 */
#include "quova/app/support/i18n.h"

#include <gtest/gtest.h>

#include <thread>

#include "assets/spanish_texts.h"
#include "base/json.h"

namespace {

using quova_app_support::i18n::Lang;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

TEST(Translation, EnglishReturnsTheVeryTextItWasGiven) {
    std::string_view text = "Refresh models";
    // Compares addresses, not characters: English hands back the caller's own view, so the result
    // lives only as long as the input text.
    EXPECT_EQ(tr_in(Lang::English, text).data(), text.data());
}

TEST(Translation, SpanishLooksUpExactKeysOnly) {
    EXPECT_EQ(tr_in(Lang::Spanish, "Refresh models"), "Actualizar modelos");
    EXPECT_EQ(tr_in(Lang::Spanish, "refresh models"), "refresh models");
    EXPECT_EQ(tr_in(Lang::Spanish, "Refresh models "), "Refresh models ");
    // Three full stops and the single ellipsis character are different keys.
    EXPECT_EQ(tr_in(Lang::Spanish, "Open..."), "Open...");
    EXPECT_EQ(tr_in(Lang::Spanish, "Open…"), "Abrir…");
    EXPECT_EQ(tr_in(Lang::Spanish, ""), "");
}

TEST(Translation, PlaceholdersFillLeftToRight) {
    struct Case {
        Lang lang;
        std::string_view pattern;
        std::vector<std::string_view> args;
        std::string expected;
    };
    // Missing arguments leave their {} standing, surplus ones are ignored, and a {} inside an
    // argument is not filled again. In "{0} {{}} {}" with one argument, {0} is plain text, the
    // pair inside {{}} takes the argument and the last {} stays.
    const Case cases[] = {
        {Lang::English, "{} of {}", {"3", "7"}, "3 of 7"},
        {Lang::English, "{} of {}", {"3"}, "3 of {}"},
        {Lang::English, "{} of {}", {"3", "7", "9"}, "3 of 7"},
        {Lang::English, "no placeholder", {"3"}, "no placeholder"},
        {Lang::English, "{} and {}", {"{}", "x"}, "{} and x"},
        {Lang::English, "{0} {{}} {}", {"a"}, "{0} {a} {}"},
        {Lang::Spanish, "{} of {}", {"3", "7"}, "3 de 7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr_fmt_in(c.lang, c.pattern, std::span<const std::string_view>(c.args)), c.expected) << c.pattern;
}

TEST(Translation, FirstSpanishLookupFromTwoThreadsAgrees) {
    std::string_view a, b;
    std::thread t1([&] { a = tr_in(Lang::Spanish, "Mute"); });
    std::thread t2([&] { b = tr_in(Lang::Spanish, "Mute"); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, "Silenciar");
    // Equal addresses show that both threads read one stored text, not two tables each built by
    // its own first lookup.
    EXPECT_EQ(a.data(), b.data());
}

std::size_t placeholders(std::string_view text) {
    std::size_t count = 0;
    // The search resumes after both braces, so matches never overlap.
    for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2))
        ++count;
    return count;
}

// Every interface text has one Spanish twin: the asset parses (a repeated key is refused), the lookup table holds
// all of it, and each translation fills exactly the placeholders its English text has, in turn.
TEST(Translation, SpanishTableHoldsEveryTextOnceWithItsPlaceholders) {
    auto bytes = quova_assets::spanish_texts();
    auto parsed = base::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(parsed) << parsed.error().message;
    const base::JsonObject* pairs = parsed->if_object();
    ASSERT_NE(pairs, nullptr);
    // Adding or removing a text means changing this count as well.
    EXPECT_EQ(pairs->size(), 1200u);
    EXPECT_EQ(quova_app_support::i18n::spanish_table_size(), pairs->size());
    for (const auto& member : *pairs) {
        const std::string* spanish = member.value.if_string();
        ASSERT_NE(spanish, nullptr) << member.key;
        EXPECT_EQ(placeholders(*spanish), placeholders(member.key)) << member.key;
        // Only an empty key may have an empty translation.
        EXPECT_EQ(spanish->empty(), member.key.empty()) << member.key;
        EXPECT_EQ(tr_in(Lang::Spanish, member.key), *spanish);
    }
}

}  // namespace

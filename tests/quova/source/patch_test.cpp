/*
 * Checks that an edit is accepted only for the revision it was made against and only when its byte
 * range fits the text. One table drives apply_patch and expects either the new text or one exact
 * error, and a second test pins the wording of both errors.
 */
#include <gtest/gtest.h>

#include "quova/source/model.h"

namespace {

using namespace quova_source::model;

TEST(SourcePatch, AppliesOnlyAgainstItsRevisionAndOnCharacterBoundaries) {
    // The literal is cut after \xC3\xA9 because the hex escape would otherwise take a, b and c as
    // further digits. The text is ten bytes long: newlines sit at 3 and 9, and abc at 6 to 8.
    const SourceDocument document{
        "K:C\n\xC3\xA9"
        "abc\n",
        5, SourceKind::Abc};  // "é" takes bytes 4 and 5
    struct Case {
        std::optional<SourcePatch::ByteRange> range;
        std::uint64_t base;
        std::variant<std::string, SourcePatchError> expected;
    };
    const Case cases[] = {
        {std::nullopt, 5, std::string("X")},
        {SourcePatch::ByteRange{0, 3}, 5,
         std::string("X\n\xC3\xA9"
                     "abc\n")},
        {SourcePatch::ByteRange{6, 10}, 5, std::string("K:C\n\xC3\xA9X")},  // ends exactly at the end
        {SourcePatch::ByteRange{6, 11}, 5, SourcePatchError{RangeNoLongerFits{6, 11}}},
        {SourcePatch::ByteRange{3, 3}, 5, SourcePatchError{RangeNoLongerFits{3, 3}}},  // an insertion
        {SourcePatch::ByteRange{5, 7}, 5, SourcePatchError{RangeNoLongerFits{5, 7}}},  // inside "é"
        {SourcePatch::ByteRange{2, 5}, 5, SourcePatchError{RangeNoLongerFits{2, 5}}},
        {SourcePatch::ByteRange{0, 1}, 4, SourcePatchError{RevisionChanged{4, 5}}},
    };
    for (const Case& c : cases) {
        // Without a range the replacement becomes the whole text. An accepted edit raises the
        // revision by one, from 5 to 6.
        const auto applied = document.apply_patch({c.range, "X", c.base});
        if (const auto* text = std::get_if<std::string>(&c.expected)) {
            ASSERT_TRUE(applied) << *text;
            EXPECT_EQ(applied->text, *text);
            EXPECT_EQ(applied->revision, 6u);
            EXPECT_EQ(applied->kind, SourceKind::Abc);
        } else {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error(), std::get<SourcePatchError>(c.expected));
        }
    }
    // The edit comes back as a new document, so the source keeps its own revision.
    EXPECT_EQ(document.revision, 5u);
}

TEST(SourcePatch, ErrorsReadAsSentences) {
    EXPECT_EQ((SourcePatchError{RevisionChanged{4, 5}}).message(),
              "the source changed while this suggestion was open (expected revision 4, now 5) \u2014 re-run the "
              "request against the current source");
    EXPECT_EQ((SourcePatchError{RangeNoLongerFits{3, 9}}).message(),
              "the suggested edit range (3..9 bytes) no longer fits the source");
}

}  // namespace

/*
 * Checks how the host reads class lists, factory details and program units from a plug-in that may
 * report wrong counts, unterminated text or bytes that are not UTF-8. Scripted fakes stand in for
 * the plug-in: each test sets their fields, passes them through an interface pointer to the
 * reading code and compares the plain values that come out. Too many classes is an error, while
 * too many units or programs are cut to a limit. Fake controllers are released by the test that
 * made them; fake factories are handed to the wrapper.
 */
#include "kavlo/vst3/factory.h"

#include <gtest/gtest.h>

#include "kavlo/fakes.h"
#include "kavlo/vst3/units.h"

namespace kavlo::factory {
namespace {

using kavlo::testing::FakeController;
using kavlo::testing::FakeFactory;
using kavlo::testing::FakeList;
using kavlo::testing::FakeUnit;
namespace vst = sys::vst;

PluginFactory adopt(FakeFactory* fake) {
    return PluginFactory::adopt(fake->as<vst::IPluginFactory>());
}

TEST(PluginFactory, ClassesAreListedInOrderUpToTheHostLimit) {
    // The count is what the factory claims, refuse lists the indices it will not describe, and
    // listed is how many classes must survive.
    struct Case {
        vst::int32 count;
        std::vector<vst::int32> refuse;
        std::size_t listed;
    };
    // 4096 is the largest count accepted, a negative count reads as an empty list, and one refused
    // index is skipped without ending the walk: 0, 1, 3 and 4 remain in order.
    for (const Case& c : {Case{4096, {}, 4096}, Case{-1, {}, 0}, Case{5, {2}, 4}}) {
        auto* fake = new FakeFactory();
        fake->count = c.count;
        fake->refuse = c.refuse;
        auto classes = adopt(fake).classes().value();
        EXPECT_EQ(classes.size(), c.listed) << c.count;
        if (c.count == 5) {
            std::vector<std::string> names;
            for (const auto& k : classes) {
                names.push_back(k.name);
            }
            EXPECT_EQ(names, (std::vector<std::string>{"Class 0", "Class 1", "Class 3", "Class 4"}));
        }
    }
    // One class over the limit fails the whole call; the list is not shortened to 4096.
    auto* fake = new FakeFactory();
    fake->count = 4097;
    EXPECT_EQ(message(adopt(fake).classes().error()),
              "plug-in factory reported 4097 classes, exceeding the host limit of 4096");
}

TEST(PluginFactory, FieldsAreReadToTheirFirstZeroAndRepairedWhenNotUtf8) {
    auto* fake = new FakeFactory();
    fake->count = 3;
    fake->describe = [](vst::int32 index, vst::PClassInfo& info) {
        if (index == 0) {
            // Fills all 64 bytes of the field, so reading has to stop at the field's end and not
            // look for a zero beyond it.
            std::memset(info.name, 'n', sizeof info.name);  // no terminator
            std::strcpy(info.category, vst::kComponentControllerClass);
        } else if (index == 1) {
            // 0xFF can occur nowhere in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and
            // the text on both sides is kept.
            std::strcpy(info.name, "Bad \xFF name");
        }
    };
    auto factory = adopt(fake);
    auto classes = factory.classes().value();
    EXPECT_EQ(classes[0].name, std::string(64, 'n'));
    EXPECT_EQ(classes[1].name, "Bad \xEF\xBF\xBD name");
    // Class 0 is in the controller category and is passed over, so the class at index 1 is the
    // first that processes.
    EXPECT_EQ(first_processing_class(classes)->name, "Bad \xEF\xBF\xBD name");
    EXPECT_EQ(factory.info()->vendor, "Fake Vendor");
    fake->info_result = vst::kResultFalse;
    EXPECT_EQ(message(factory.info().error()), "plug-in factory call failed with result 1");
}

vst::IEditController* controller_of(FakeController* fake) {
    return fake->as<vst::IEditController>();
}

// Both units name list 7. Its ten names are fetched once and copied, giving 10 calls and not 20;
// reading the unused list 3 as well would add five.
TEST(CollectUnits, SharedListsAreReadOnceAndCopiedToEachUnit) {
    auto* fake = new FakeController();
    fake->units = {{0, -1, u"Root", 7}, {1, 0, u"Other", 7}};
    fake->lists = {{3, u"Unused", 5}, {7, u"Programs", 10}};
    auto units = units::collect_units(controller_of(fake));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].programs.size(), 10u);
    EXPECT_EQ(units[1].programs, units[0].programs);
    EXPECT_EQ(units[1].programs[9], "P9");
    EXPECT_EQ(fake->program_name_calls, 10);  // the list nobody names is never read
    fake->release();
}

TEST(CollectUnits, CountsAndNamesAreBoundedWhateverThePluginReports) {
    auto* fake = new FakeController();
    std::u16string long_name(128, u'u');
    fake->units = {{0, -1, long_name, -1}};
    // The fake claims 5000 units, and collection stops at 4096.
    fake->unit_count = 5000;
    EXPECT_EQ(units::collect_units(controller_of(fake)).size(), 4096u);
    EXPECT_EQ(units::collect_units(controller_of(fake))[0].name, std::string(128, 'u'));

    // Five units with a list of 8000 programs each. Every list is cut to 4096, and the first four
    // use up 16384 names in total, after which the fifth unit is kept but gets none.
    fake->unit_count.reset();
    fake->units.clear();
    for (int i = 0; i < 5; ++i) {
        fake->units.push_back({i, -1, u"U", 10 + i});
        fake->lists.push_back({10 + i, u"L", 8000});
    }
    auto units = units::collect_units(controller_of(fake));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(units[static_cast<std::size_t>(i)].programs.size(), 4096u);
    }
    EXPECT_TRUE(units[4].programs.empty());
    fake->release();

    // A controller built this way yields an empty list, not an error.
    auto* without = new FakeController(false);
    EXPECT_TRUE(units::collect_units(controller_of(without)).empty());
    without->release();
}

}  // namespace
}  // namespace kavlo::factory

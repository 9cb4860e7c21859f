/*
 * Covers three helpers: a table that maps enum values to names and back, a visitor assembled from
 * lambdas, and a cell whose value is built once and then shared between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/build_once.h"
#include "base/enum_names.h"
#include "base/invariant.h"
#include "base/overloaded.h"

namespace {

// Unnamed has no entry in the table below; the failing lookups depend on that.
enum class Palette { StudioDark, Graphite, Zezizu, Unnamed };

// Two entries share one value, so both texts are found, but only the earlier one is given back as
// its name.
inline constexpr auto palette_names = base::enum_names<Palette>({
    {Palette::StudioDark, "Studio Dark"},
    {Palette::Graphite, "Graphite"},
    {Palette::Zezizu, "Zezizu"},
    {Palette::Zezizu, "Glacier"},
});

TEST(EnumNames, NamesAndAliasesBothWays) {
    // The static assertions also prove that lookups work in constant expressions.
    static_assert(palette_names.name(Palette::Graphite) == "Graphite");
    static_assert(palette_names.find("Glacier") == Palette::Zezizu);
    EXPECT_EQ(palette_names.name(Palette::Zezizu), "Zezizu");  // the first entry names it
    EXPECT_EQ(palette_names.find("graphite"), std::nullopt);
    EXPECT_EQ(palette_names.find_name(Palette::Unnamed), std::nullopt);
    EXPECT_THROW((void)palette_names.name(Palette::Unnamed), base::InvariantViolation);
}

TEST(Overloaded, PicksTheHandlerOfTheAlternative) {
    std::vector<std::variant<int, std::string>> values = {3, std::string("x")};
    std::string seen;
    for (const auto& value : values) {
        std::visit(base::overloaded{[&](int n) { seen += "int " + std::to_string(n) + ";"; },
                                    [&](const std::string& s) { seen += "text " + s + ";"; }},
                   value);
    }
    EXPECT_EQ(seen, "int 3;text x;");
}

TEST(BuildOnce, BuildsOnceForAllThreadsAndRetriesAfterAThrow) {
    base::BuildOnce<std::string> cell;
    // The throw must leave the cell empty, or the threads below would never build. The return type
    // is spelled out because a lambda that only throws would deduce void.
    EXPECT_THROW(cell.get([]() -> std::string { throw std::runtime_error("not yet"); }), std::runtime_error);

    std::atomic<int> builds = 0;
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            // Each thread writes its own slot, so the vector needs no lock. Storing addresses
            // shows that all callers share one object, not equal copies.
            seen[i] = &cell.get([&] {
                ++builds;
                return std::string("registry");
            });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(builds.load(), 1);
    for (const std::string* value : seen) {
        EXPECT_EQ(value, seen.front());
        EXPECT_EQ(*value, "registry");
    }
}

}  // namespace

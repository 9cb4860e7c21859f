// Which items a query of the column lookup meets, and in what order.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "stavel/layout/geometry/x_columns.h"

namespace stavel_layout::shape {
namespace {

std::vector<int> visited(const XColumns<int>& columns, double a, double b) {
    std::vector<int> out;
    columns.visit(a, b, [&](int item) { out.push_back(item); });
    return out;
}

TEST(XColumns, QueriesMeetUnfiledItemsFirstThenEachColumnInFilingOrder) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    XColumns<int> columns;
    columns.add(1, 40, 50);         // the column [32, 64)
    columns.add(2, 0, 70);          // the columns from 0 to 96
    columns.add(3, -kInfinity, 5);  // met by every query
    columns.add(4, 10, 0);          // the column [0, 32), its ends given in either order
    columns.add(5, 200, 210);       // the column [192, 224)
    EXPECT_EQ(visited(columns, 33, 35), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(visited(columns, 5, 45), (std::vector<int>{3, 2, 4, 1, 2}));
    EXPECT_EQ(visited(columns, 100, 120), (std::vector<int>{3}));
    // A query too wide to file meets every item once, in the order they were added.
    EXPECT_EQ(visited(columns, 0, kInfinity), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(columns.any(205, 205, [](int item) { return item == 5; }));
}

}  // namespace
}  // namespace stavel_layout::shape

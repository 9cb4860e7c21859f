// Jumps and markers of the played order, as a direction's sound element states them.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace stavel_model::score {

/// One jump or marker. Each named one holds the attribute's token, whitespace collapsed, never empty.
namespace navigation {
struct DaCapo {
    friend bool operator==(const DaCapo&, const DaCapo&) = default;
};
struct DalSegno {
    std::string target;

    friend bool operator==(const DalSegno&, const DalSegno&) = default;
};
struct Segno {
    std::string name;

    friend bool operator==(const Segno&, const Segno&) = default;
};
struct Coda {
    std::string name;

    friend bool operator==(const Coda&, const Coda&) = default;
};
struct ToCoda {
    std::string target;

    friend bool operator==(const ToCoda&, const ToCoda&) = default;
};
struct Fine {
    std::string text;

    friend bool operator==(const Fine&, const Fine&) = default;
};
struct ForwardRepeat {
    friend bool operator==(const ForwardRepeat&, const ForwardRepeat&) = default;
};
}  // namespace navigation

using NavigationAction = std::variant<navigation::DaCapo, navigation::DalSegno, navigation::Segno, navigation::Coda,
                                      navigation::ToCoda, navigation::Fine, navigation::ForwardRepeat>;

/// The navigation of one direction; empty by default.
struct NavigationPlayback {
    /// In the order dacapo, segno, dalsegno, coda, tocoda, fine, forward-repeat, whatever the source's order.
    std::vector<NavigationAction> actions;
    std::optional<std::string> time_only;  ///< as written

    friend bool operator==(const NavigationPlayback&, const NavigationPlayback&) = default;
};

}  // namespace stavel_model::score

// Visiting a std::variant with one lambda per alternative:
//   std::visit(base::overloaded{[](const Note& n) { ... }, [](const Rest& r) { ... }}, event);
#pragma once

namespace base {

template <class... Handlers>
struct overloaded : Handlers... {
    using Handlers::operator()...;
};

template <class... Handlers>
overloaded(Handlers...) -> overloaded<Handlers...>;

}  // namespace base

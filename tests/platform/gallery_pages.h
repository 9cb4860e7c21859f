// What the gallery shows: the toolkit's own widgets and containers, then the widget kits.
#pragma once

#include <string>

#include "gui/context.h"

namespace gallery {

struct State {
    bool dark = true;
    bool check = true;
    double drag = 42.5;
    double slider = 0.4;
    std::string single = "Allegro con brio";
    std::string password = "secret";
    std::string multi = "X:1\nT:Gallery tune\nM:6/8\nK:D\n|:DFA dfa|bag fed|";
    int radio = 1;
};

void draw(gui::Context& ctx, State& state);

}  // namespace gallery

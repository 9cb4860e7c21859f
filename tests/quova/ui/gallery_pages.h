// What the gallery shows: the toolkit's own widgets, the form kit, the skinned kit and the pane tree.
#pragma once

#include <string>

#include "gui/context.h"
#include "gui/tiles/tree.h"
#include "quova/ui/theme.h"
#include "quova/ui/widgets/meter.h"

namespace gallery {

// Holds the gallery's editable values and declares the calls that draw them. draw() takes State by
// mutable reference, so one object has to live across the frames; a new one per frame would bring
// back the starting values. The gallery test sets dark before its first frame and takes the
// window's clear colour from the bg of the matching theme.
struct State {
    bool dark = true;
    bool check = true;
    bool led_on = true;
    bool led_off = false;
    double drag = 42.5;
    double slider = 0.4;
    double form_slider = 62;
    double lcd = 12.5;
    double value = 120;
    float knob_a = 0.3f, knob_b = 0.72f, knob_c = 0.5f;
    float fader_a = 0.8333f, fader_b = 0.55f;
    std::string single = "Allegro con brio";
    std::string password = "secret";
    std::string multi = "X:1\nT:Gallery tune\nM:6/8\nK:D\n|:DFA dfa|bag fed|";
    std::string well = "Violin I";
    std::string search;
    std::string area = "{\"top_p\": 0.9}";
    std::string prompt = "Double the melody an octave lower in the cellos.";
    int radio = 1;
    int combo_choice = 2;
    std::size_t segment = 1;
    quova_ui::widgets::meter::MeterChannel meter_a, meter_b, meter_h;
    gui::Tree<std::string> tree;
    bool opened = false;
};

quova_ui::theme::Theme dark_theme();
quova_ui::theme::Theme light_theme();
void draw(gui::Context& ctx, State& state);

}  // namespace gallery

// A fake controller whose program identity a test observes: held for the test and released when it ends, with the
// usual one unit, list of A, B, C and program-change parameter.
#pragma once

#include <string>

#include "kavlo/fakes.h"
#include "kavlo/vst3/program_identity.h"

namespace kavlo::testing {

inline constexpr sys::vst::int32 kProgramChange = sys::vst::kIsProgramChange;

/// A fake controller released when the test ends.
struct Fake {
    FakeController* controller;
    explicit Fake(bool units = true) : controller(new FakeController(units)) {}
    ~Fake() { controller->release(); }
    FakeController* operator->() const { return controller; }
    program_identity::ProgramIdentitySnapshot observe(sys::vst::int32 unit = 0) const {
        return program_identity::observe_program_identity(controller->as<sys::vst::IEditController>(), unit, 9, 4);
    }
};

/// One unit with a list of A, B, C and its program-change parameter.
inline Fake abc(sys::vst::int32 step_count, double value) {
    Fake f;
    f->units = {{0, -1, u"Root", 5}};
    f->lists = {
        {5, u"Factory", 3, [](sys::vst::int32 i) { return std::u16string(1, static_cast<char16_t>(u'A' + i)); }}};
    f->parameters = {{10, 0, step_count, kProgramChange, value}};
    return f;
}

}  // namespace kavlo::testing

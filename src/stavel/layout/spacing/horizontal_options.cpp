#include "stavel/layout/spacing/horizontal_options.h"

#include "base/debug_text.h"
#include "base/overloaded.h"

namespace stavel_layout::spacing {

std::string debug_text_of(const HorizontalOptionsError& error) {
    return std::visit(base::overloaded{
                          [](const options_error::InvalidWidth& e) {
                              return base::DebugRecord("InvalidWidth").field("measure", e.measure).finish();
                          },
                          [](const options_error::DuplicateMeasure& e) {
                              return base::DebugRecord("DuplicateMeasure").field("measure", e.measure).finish();
                          },
                          [](const options_error::UnknownMeasure& e) {
                              return base::DebugRecord("UnknownMeasure")
                                  .field("measure", e.measure)
                                  .field("measure_count", e.measure_count)
                                  .finish();
                          },
                      },
                      error);
}

}  // namespace stavel_layout::spacing

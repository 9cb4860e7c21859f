/*
 * Checks a proposed source change by itself, without the document it targets.
 */
#include "quova/llm/prompt/teacher.h"

#include "base/unicode.h"

namespace quova_llm::teacher {

base::Result<void, SourceChangeError> SourceChange::validate() const {
    if (base::is_blank(text)) {
        return base::fail(SourceChangeError{EmptyReplacement{}});
    }
    // Start 5, end 5 is refused; the source's length is not checked here.
    if (const auto* range = std::get_if<ByteRange>(&target); range != nullptr && range->start >= range->end) {
        return base::fail(SourceChangeError{InvalidRange{range->start, range->end}});
    }
    return {};
}

}  // namespace quova_llm::teacher

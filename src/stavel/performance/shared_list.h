// The reference-counted immutable lists and texts that a compiled performance is made of: copying a plan or a
// normalized performance copies references, and several threads may read one list at once.
#pragma once

#include "base/shared_list.h"

namespace stavel_performance {

using base::SharedList;
using base::SharedText;

}  // namespace stavel_performance

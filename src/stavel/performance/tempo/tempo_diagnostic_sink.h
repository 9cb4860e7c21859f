// Where tempo-map construction reports what it replaced: the compile's diagnostic collector, or nowhere when a map
// is rebuilt for comparison.
#pragma once

#include "stavel/performance/diagnostic.h"

namespace stavel_performance::tempo {

class TempoDiagnosticSink {
  public:
    virtual ~TempoDiagnosticSink() = default;
    virtual void emit(PerformanceDiagnostic diagnostic) = 0;
};

/// Drops every diagnostic.
class DiscardingSink final : public TempoDiagnosticSink {
  public:
    void emit(PerformanceDiagnostic /*diagnostic*/) override {}
};

}  // namespace stavel_performance::tempo

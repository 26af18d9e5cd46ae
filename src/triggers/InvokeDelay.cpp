/*
 * Schedules zapni by name at start, so the string given to invoke has to match the bound
 * operation.
 */
#include "triggers/InvokeDelay.hpp"

namespace rehabvr::triggers {

void InvokeDelay::bind(host::Binder<InvokeDelay>& b) {
  b.field("Spustit", &InvokeDelay::Spustit)
      .field("Delay", &InvokeDelay::Delay)
      .op("zapni", &InvokeDelay::zapni)
      .invokes({"Spustit"});
}

void InvokeDelay::start() { invoke("zapni", Delay); }

}  // namespace rehabvr::triggers

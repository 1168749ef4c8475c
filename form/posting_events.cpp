#include "form/posting_events.h"

#include <variant>

namespace pgm::form {

void PostingEvents::operator()(const ops::Event& event) const {
  if (std::holds_alternative<ops::Message>(event)) {
    // By value: a stopped operation goes on while the UI thread may still be showing it.
    static_cast<void>(worker_.Call([this, event] { apply_(event); }));
    return;
  }
  worker_.Post([this, event] { apply_(event); });
}

}  // namespace pgm::form

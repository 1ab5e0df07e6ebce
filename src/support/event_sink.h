// Where an installer's events go: the one thing an installer needs of the
// shell.  The application handle extends it; tests collect the events.
#pragma once

#include <string_view>

#include "support/json.h"

namespace kinst {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends an event to every listener of the page, in call order.  False when
  // it could not be sent; callers may ignore that.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace kinst

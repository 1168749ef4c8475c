#pragma once

#include "console/model/controls.h"
#include "form/control_observer.h"

namespace pgm::console {

using ControlObserver = form::ControlObserver<ControlId>;

}  // namespace pgm::console

#pragma once

#include "console/model/controls.h"

namespace pgm::console {

// Whether a control changes what a signed job holds (its file, model, port, configuration, power,
// fuse or serial numbers, or a project made of it): under a job such controls are locked until an
// engineer unlocks them. Running it, the exit button and the records stay the operator's.
bool LockedUnderJob(ControlId control);

}  // namespace pgm::console

#pragma once

#include <memory>

#include "app/device_options.h"
#include "app/device_source.h"
#include "link/device_monitor.h"

namespace pgm::app {

// The monitor that watches the devices `source` lists: the folder of the embedded box or of
// --sim-dir, else hidraw through udev.
std::unique_ptr<DeviceMonitor> MakeDeviceMonitor(const DeviceOptions& options,
                                                 DeviceSource& source);

}  // namespace pgm::app

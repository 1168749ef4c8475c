#pragma once

#include <memory>
#include <string>

#include "link/device_selection.h"
#include "link/hid.h"
#include "sim/boot_loader.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"

namespace pgm::app {

// Where a front end finds its boxes: USB (hidapi), the simulated devices of a folder, or a box
// simulated in a private folder of its own that is removed again at exit.
class DeviceSource {
 public:
  ~DeviceSource();
  DeviceSource(const DeviceSource&) = delete;
  DeviceSource& operator=(const DeviceSource&) = delete;

  static std::unique_ptr<DeviceSource> Hardware();
  static std::unique_ptr<DeviceSource> SimFolder(const std::string& folder);
  // Null, with `error` set, when the private folder or the box cannot be made. A box started in
  // update mode runs the boot loader, and after its reset the normal firmware.
  static std::unique_ptr<DeviceSource> Embedded(sim::BoxMode mode, std::string& error);

  // The devices the program uses: every box, or the one Select narrowed them to.
  HidEnumerator& enumerator() { return selected_ ? *selected_ : *enumerator_; }
  // Every box the source has, whatever was selected.
  HidEnumerator& allDevices() { return *enumerator_; }
  // From now on the program sees only the selected box.
  void Select(DeviceSelector selector, BoxIdentifier identify);
  // The embedded box, its normal firmware and (started in update mode) its boot loader, when
  // there is one.
  sim::SimBox* embeddedBox() { return box_.get(); }
  sim::BoxFirmware* embeddedFirmware() { return firmware_.get(); }
  sim::BootLoader* embeddedBootLoader() { return bootLoader_.get(); }

 private:
  DeviceSource() = default;

  std::unique_ptr<HidEnumerator> enumerator_;
  std::unique_ptr<HidEnumerator> selected_;
  std::unique_ptr<sim::BoxFirmware> firmware_;
  std::unique_ptr<sim::BootLoader> bootLoader_;
  std::unique_ptr<sim::SimBox> box_;
  std::string privateFolder_;
};

}  // namespace pgm::app

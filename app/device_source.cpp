/*
 * Builds the enumerator through which a front end sees its boxes, one factory for each kind of
 * source. Each factory sets enumerator_ before it hands the source out, because the accessors
 * dereference it unchecked. Embedded also creates a private folder, a simulated firmware and a box
 * that answers through it, and the destructor takes these down again.
 */
#include "app/device_source.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "link/hid_hidapi.h"
#include "link/hid_sim.h"

namespace pgm::app {

// The box goes before its folder is deleted, since its socket file lies in there. A failed removal
// is ignored because a destructor has nobody to report it to.
DeviceSource::~DeviceSource() {
  box_.reset();
  if (!privateFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(privateFolder_, ignored);
  }
}

// Wraps enumerator_ and not an earlier selection, so a second call replaces the first instead of
// narrowing it further.
void DeviceSource::Select(DeviceSelector selector, BoxIdentifier identify) {
  selected_ =
      std::make_unique<SelectingEnumerator>(*enumerator_, std::move(selector), std::move(identify));
}

std::unique_ptr<DeviceSource> DeviceSource::Hardware() {
  std::unique_ptr<DeviceSource> source(new DeviceSource);
  source->enumerator_ = std::make_unique<HidapiEnumerator>();
  return source;
}

std::unique_ptr<DeviceSource> DeviceSource::SimFolder(const std::string& folder) {
  std::unique_ptr<DeviceSource> source(new DeviceSource);
  source->enumerator_ = std::make_unique<SimHidEnumerator>(folder);
  return source;
}

std::unique_ptr<DeviceSource> DeviceSource::Embedded(sim::BoxMode mode, std::string& error) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pgm-sim-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so from here on pattern holds the name of the
  // real folder.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a folder for the simulated box: " + std::string(std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<DeviceSource> source(new DeviceSource);
  // Recorded at once, so that a later early return deletes the folder through the destructor.
  source->privateFolder_ = pattern;
  sim::SimBox::Options options;
  options.folder = pattern;
  options.name = "simulated";
  options.mode = mode;
  source->firmware_ = std::make_unique<sim::BoxFirmware>(sim::BoxFirmware::Config{});
  // Holds a bare pointer to the firmware, which therefore has to outlive the box that calls this
  // responder.
  sim::Responder normalMode = [firmware =
                                   source->firmware_.get()](const ProgrammerReport& request) {
    return firmware->Respond(request);
  };
  if (mode == sim::BoxMode::Normal) {
    options.responder = std::move(normalMode);
  } else {
    source->bootLoader_ = std::make_unique<sim::BootLoader>(sim::BootLoader::Config{});
    options.responder = sim::UpdateModeResponder(*source->bootLoader_, std::move(normalMode));
  }
  source->box_ = std::make_unique<sim::SimBox>(options);
  if (const int code = source->box_->Plug(); code != 0) {
    error = "cannot start the simulated box: " + std::string(std::strerror(code));
    return nullptr;
  }
  source->enumerator_ = std::make_unique<SimHidEnumerator>(pattern);
  return source;
}

}  // namespace pgm::app

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/file_report.h"
#include "image/image_held.h"
#include "image/image_results.h"
#include "ops/run_inputs.h"
#include "station/job_file.h"
#include "station/signing_keys.h"
#include "target/config_option_table.h"
#include "target/programming_port.h"

namespace pgm::station {

// An image with everything a run of it sets up beyond the image: the port, power-on
// programming, the fuse, the serial-number options and the configuration choices the words are
// built from. What a project file holds; plain data.
struct Job {
  ImageHeld image;
  ProgrammingPort port = ProgrammingPort::MultiWire;
  bool power = false;
  bool fuse = false;
  bool programSerial = false;  // the box writes a serial number into each unit
  bool autoMakeId = false;     // ... a fresh one for each
  std::uint32_t serialNumber = 0;
  ConfigChoices config;
  std::uint8_t pvdSelected = kDefaultPvdCode;
};

// How the choices set the serial numbers of a job.
enum class SerialChoice {
  Keep,       // as the file has them
  Generated,  // a fresh number for each unit
  Fixed,      // `JobChoices::serialNumber` for every unit
};

// The choices a job's file is taken with. Each changes what the file holds, as a project brings
// its own choices: the model, port, configuration and serial options given replace the file's;
// the fuse and power-on programming are added to it.
struct JobChoices {
  std::string model;  // a model's name; empty keeps the file's (the first model for an image)
  std::optional<ProgrammingPort> port;  // none keeps the file's
  bool fuse = false;
  bool power = false;
  SerialChoice serial = SerialChoice::Keep;
  std::uint32_t serialNumber = 0;  // of SerialChoice::Fixed
  ConfigChoices config;            // the options given; those not given keep the file's
  std::uint8_t pvdCode = 0;        // the threshold code, with the low-voltage reset
  // Where a toolchain file's data begins; none: the model's flash base.
  std::optional<std::uint32_t> base;
};

// The job without a file: the first model, no configuration option, the staged pages erased and
// the words built.
Job EmptyJob();

// Takes model `name` (a name of the model table) for the job: refused, with its message to
// `report`, when the image is longer than the model's firmware area.
[[nodiscard]] bool SelectModel(Job& job, std::string_view name, FileReport& report);

// Loads an image (.bin, or a toolchain's file by its content, placed from `base` or the model's
// flash base) or a project (.qxprj, which brings its own choices) into the job. A project that
// has the serial number on draws a fresh one from `serials`, as switching it on does.
[[nodiscard]] LoadResult LoadJobFile(Job& job, const std::string& path,
                                     std::optional<std::uint32_t> base, ops::SerialSource& serials,
                                     FileReport& report);

// Applies the choices to a loaded job. False, with nothing changed, when the model named cannot
// hold the image (the refusal went to `report`).
[[nodiscard]] bool ApplyChoices(Job& job, const JobChoices& choices, ops::SerialSource& serials,
                                FileReport& report);

// Saves the job as a project file (".qxprj" appended when the name lacks it).
[[nodiscard]] SaveResult SaveProject(const Job& job, const std::string& path, FileReport& report);

// A released job as a signed job file gives it: the file's ID (its SHA-256), what it holds beyond
// its project, and the key that signed it.
struct ReleasedJob {
  std::string id;
  JobManifest manifest;
  PublicKey signer{};
};

// Loads a signed job file into `job`: its project as it was released, with the job's power-on
// and fuse choices. Refused, with `why` and nothing changed, when the file is not whole
// (DecodeJobFile's results) or its signer is not among `trusted` (UnknownKey).
[[nodiscard]] JobReadResult LoadReleasedJob(Job& job, std::span<const std::uint8_t> file,
                                            const TrustedKeys& trusted, ReleasedJob& released,
                                            ops::SerialSource& serials, FileReport& report,
                                            std::string& why);

// What of `released` the choices applied to `job` changed ("the model", "the port", ...): a
// released job runs as it was signed.
std::vector<std::string> ChangesOf(const Job& job, const Job& released);

// The port, model and power-on choice a run of the job sets up.
ops::Target TargetOf(const Job& job);
// The multi-wire run's serial numbers: drawn from `source` for each attempt when generated, else
// the one number the job holds.
ops::SerialPolicy SerialPolicyOf(const Job& job, ops::SerialSource* source);

}  // namespace pgm::station

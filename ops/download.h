#pragma once

#include "ops/context.h"
#include "ops/results.h"
#include "ops/run_inputs.h"

namespace pgm::ops {

// The stand-alone download: per attempt the set-up for the stand-alone port, the whole project
// image in 64-word pages into the box's own store, then the description that tells the box what
// it holds and how it numbers the targets it programs on its own.
struct Download {
  ImageRecord image;
  int model = 0;  // -1 when none is selected: it goes as it is
  bool power = false;
  bool boxSerials = false;           // the box writes a serial number into each target
  bool boxGeneratesSerials = false;  // ... which it draws itself
  SerialSource* serials = nullptr;   // the box's first number, when it writes them
  AttemptRule attempts;
  ConnectionResult lastConnection = ConnectionResult::Connected;
};

[[nodiscard]] RunAttempt<DownloadResult> RunDownload(Context& context, const Download& download);

}  // namespace pgm::ops

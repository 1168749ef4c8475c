// The engineer's key under a signed job: a password checked against the engineer's hash file
// unlocks the job's locked controls for the rest of the session; wrong ones are counted.
#include <string>

#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "station/engineer_password.h"

namespace pgm::console {

bool ConsoleModel::EngineerKeyPressed() {
  if (!controls_.jobLocked) {
    AppendLine(MemoArea::Memo2, heldJob_ ? "The signed job is unlocked already."
                                         : "Nothing is locked: no signed job is loaded.");
    return false;
  }
  std::string hash;
  if (std::string error;
      !station::ReadEngineerPasswordHash(options_.engineerHashFile, hash, error)) {
    AppendWrapped("No engineer password: " + error + "; the job stays locked.");
    return false;
  }
  return true;
}

ConsoleModel::EngineerResult ConsoleModel::EnterEngineerPassword(std::string_view password) {
  if (!controls_.jobLocked) {
    return EngineerResult::NothingLocked;
  }
  // Read again: the file may have gone or changed since the key was pressed.
  std::string hash;
  if (std::string error;
      !station::ReadEngineerPasswordHash(options_.engineerHashFile, hash, error)) {
    AppendWrapped("No engineer password: " + error + "; the job stays locked.");
    return EngineerResult::NoHashFile;
  }
  if (!station::EngineerPasswordMatches(hash, password)) {
    ++wrongPasswords_;
    AppendLine(MemoArea::Memo2, "Engineer password refused (" + std::to_string(wrongPasswords_) +
                                    (wrongPasswords_ == 1 ? " wrong try)" : " wrong tries)"));
    return EngineerResult::WrongPassword;
  }
  engineerUnlocked_ = true;
  SetJobLocked(false);
  if (form::Change(controls_.statusBar1Engineer, std::string(kEngineerUnlockedNote))) {
    Notify(WindowPart::StatusBar1);
  }
  AppendWrapped("Engineer password accepted: unlocked until the console closes.");
  return EngineerResult::Unlocked;
}

}  // namespace pgm::console

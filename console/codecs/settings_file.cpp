#include "console/codecs/settings_file.h"

#include <limits>
#include <optional>

#include "target/mcu_models.h"

namespace pgm::console {
namespace {

// The value of "PMGERIDEN:" that offers the programmer-ID button for one run.
constexpr std::int32_t kServiceValue = 613;

// How a key's value is read into the settings and written from them.
enum class KeyRule {
  Line,          // a line of its own, written as the key alone and never read
  Model,         // the model's name
  Service,       // the service switch: read as on for the service value alone, written as 0
  ProgrammerId,  // signed decimal
  Port,          // 1 for SWD
  Flag,          // 1 for on
  Switch,        // a configuration option's switch, 1 for on
  Level,         // the threshold code, read only while its switch is on
  Unread,        // written as 0, never read
  Page,          // 0..255, a larger number taken as 255
};

struct SettingsKey {
  std::string_view key;
  KeyRule rule;
  bool ConsoleSettings::*flag;          // Flag
  const ConfigOption* option;           // Switch, Level
  std::uint8_t ConsoleSettings::*page;  // Page
};

SettingsKey Key(std::string_view key, KeyRule rule) {
  return {key, rule, nullptr, nullptr, nullptr};
}
SettingsKey FlagKey(std::string_view key, bool ConsoleSettings::*flag) {
  return {key, KeyRule::Flag, flag, nullptr, nullptr};
}
SettingsKey PageKey(std::string_view key, std::uint8_t ConsoleSettings::*page) {
  return {key, KeyRule::Page, nullptr, nullptr, page};
}
SettingsKey OptionKey(std::string_view key, KeyRule rule, const ConfigOption& option) {
  return {key, rule, nullptr, &option, nullptr};
}

constexpr std::string_view kScanEndKey = "ScanEnd:";

// Every line of the file, in the written order.
std::vector<SettingsKey> SettingsKeys() {
  std::vector<SettingsKey> keys = {
      Key("[DEVICE]", KeyRule::Line),
      Key("MCU:", KeyRule::Model),
      Key("", KeyRule::Line),
      Key("[USER]", KeyRule::Line),
      Key("PMGERIDEN:", KeyRule::Service),
      Key("PMGERID:", KeyRule::ProgrammerId),
      Key("VAD_IF:", KeyRule::Port),
  };
  for (const ConfigOption& option : ConfigOptionTable()) {
    keys.push_back(OptionKey(option.settingsKey, KeyRule::Switch, option));
    if (option.hasLevel()) {
      keys.push_back(OptionKey(option.levelSettingsKey, KeyRule::Level, option));
    }
  }
  keys.insert(keys.end(), {
                              Key("PAGENOTRD:", KeyRule::Unread),
                              PageKey("PAGESADDR:", &ConsoleSettings::pageStartAddr),
                              PageKey("PAGEEADDR:", &ConsoleSettings::pageEndAddr),
                              FlagKey("VadSeriesIndex:", &ConsoleSettings::programSerial),
                              FlagKey("AutoSeriesIndex:", &ConsoleSettings::autoMakeId),
                              FlagKey("Scan&AutoVad:", &ConsoleSettings::scanAutoProgram),
                              FlagKey("ProgramAPP:", &ConsoleSettings::programApp),
                              FlagKey("ProgramPara:", &ConsoleSettings::programConfig),
                              FlagKey("HIDMonitor:", &ConsoleSettings::hidMonitor),
                          });
  return keys;
}

// Reads the keys one by one into `settings`, noting every value that is not taken as it stands.
class KeyReader {
 public:
  explicit KeyReader(const std::vector<std::string>& lines) : lines_(lines) {}

  ParsedSettings Read() {
    for (const SettingsKey& key : SettingsKeys()) {
      Read(key);
    }
    // Not a key of every file: a missing one is the default, not noted.
    const SettingText scanEnd = FindSettingText(lines_, kScanEndKey);
    if (scanEnd.status == SettingStatus::Found) {
      if (scanEnd.value == "enter" || scanEnd.value == "pause") {
        parsed_.settings.scanEndsWithEnter = scanEnd.value == "enter";
      } else {
        Note(kScanEndKey, SettingStatus::OutOfRange);
      }
    }
    return std::move(parsed_);
  }

 private:
  void Read(const SettingsKey& key) {
    ConsoleSettings& s = parsed_.settings;
    switch (key.rule) {
      case KeyRule::Line:
      case KeyRule::Unread:
        return;
      case KeyRule::Model:
        if (const auto model = Model(key.key)) {
          s.model = *model;
        }
        return;
      case KeyRule::Service:
        // Any other number is the switch written off.
        s.programmerIdService = Number(key.key, 0, kMaxNumber) == kServiceValue;
        return;
      case KeyRule::ProgrammerId:
        s.programmerId = Number(key.key, 0, kMaxNumber).value_or(kDefaultProgrammerIdShown);
        return;
      case KeyRule::Port:
        s.port = Switch(key.key) ? ProgrammingPort::Swd : ProgrammingPort::MultiWire;
        return;
      case KeyRule::Flag:
        s.*key.flag = Switch(key.key);
        return;
      case KeyRule::Switch:
        if (Switch(key.key)) {
          s.config.*key.option->field = true;
          if (key.option->implies != nullptr) {
            s.config.*key.option->implies = true;
          }
        }
        return;
      case KeyRule::Level:
        s.pvdCode = s.config.*key.option->field
                        ? static_cast<std::uint8_t>(Number(key.key, 0, 7).value_or(kDefaultPvdCode))
                        : kDefaultPvdCode;
        return;
      case KeyRule::Page:
        s.*key.page = Page(key.key);
        return;
    }
  }

  static constexpr std::int32_t kMaxNumber = std::numeric_limits<std::int32_t>::max();

  // The key's number when it lies within low..high; nothing, noted, otherwise.
  std::optional<std::int32_t> Number(std::string_view key, std::int32_t low, std::int32_t high) {
    const SettingNumber number = FindSettingNumber(lines_, key);
    if (number.status != SettingStatus::Found) {
      Note(key, number.status);
      return std::nullopt;
    }
    if (number.value < low || number.value > high) {
      Note(key, SettingStatus::OutOfRange);
      return std::nullopt;
    }
    return number.value;
  }

  bool Switch(std::string_view key) { return Number(key, 0, 1).value_or(0) == 1; }

  std::uint8_t Page(std::string_view key) {
    const SettingNumber number = FindSettingNumber(lines_, key);
    if (number.status != SettingStatus::Found) {
      Note(key, number.status);
      return 0;
    }
    if (number.value > 255) {
      Note(key, SettingStatus::OutOfRange);
      return 255;
    }
    return static_cast<std::uint8_t>(number.value);
  }

  std::optional<int> Model(std::string_view key) {
    const SettingText text = FindSettingText(lines_, key);
    if (text.status != SettingStatus::Found) {
      Note(key, text.status);
      return std::nullopt;
    }
    const std::optional<int> model = ModelNamed(text.value);
    if (!model) {
      Note(key, SettingStatus::OutOfRange);
    }
    return model;
  }

  void Note(std::string_view key, SettingStatus status) { parsed_.notes.push_back({key, status}); }

  const std::vector<std::string>& lines_;
  ParsedSettings parsed_;
};

}  // namespace

ParsedSettings ParseSettingsLines(const std::vector<std::string>& lines) {
  return KeyReader(lines).Read();
}

ParsedSettings ParseSettingsFile(std::string_view fileText) {
  return ParseSettingsLines(SplitSettingsLines(fileText));
}

std::string FormatSettingsFile(const ConsoleSettings& settings) {
  std::string text;
  for (const SettingsKey& key : SettingsKeys()) {
    text += key.key;
    auto value = [&text](std::int64_t number) {
      text += ' ';
      text += std::to_string(number);
    };
    switch (key.rule) {
      case KeyRule::Line:
        break;
      case KeyRule::Model: {
        const int model =
            settings.model >= 0 && settings.model < kMcuModelCount ? settings.model : 0;
        text += ' ';
        text += McuModelAt(model).settingsName;
        break;
      }
      case KeyRule::Service:
      case KeyRule::Unread:
        value(0);
        break;
      case KeyRule::ProgrammerId:
        value(settings.programmerId);
        break;
      case KeyRule::Port:
        value(static_cast<int>(settings.port));
        break;
      case KeyRule::Flag:
        value(settings.*key.flag ? 1 : 0);
        break;
      case KeyRule::Switch:
        value(settings.config.*key.option->field ? 1 : 0);
        break;
      case KeyRule::Level:
        value(settings.pvdCode);
        break;
      case KeyRule::Page:
        value(settings.*key.page);
        break;
    }
    text += "\r\n";
  }
  if (settings.scanEndsWithEnter) {
    text += std::string(kScanEndKey) + " enter\r\n";
  }
  return text;
}

}  // namespace pgm::console

// The port rule: which start button and options the selected port leaves usable.
#include <gtest/gtest.h>

#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

// Selects ports in the console model and checks what the selection does to the controls that
// depend on it. Usable reads nine enabled flags into one vector, so a single comparison covers the
// whole rule. The port arrives by three routes: the radio group itself, the option applier and the
// settings file. The power box is set by the change of port, so the tests put a known value in it
// first.
class PortTest : public ConsoleModelTest {
 protected:
  // Whether each port-dependent control is usable, in the rule's order.
  std::vector<bool> Usable() const {
    const auto& c = model.controls();
    return {c[ButtonId::BtnSWD].enabled,
            c[ButtonId::BtnPRG].enabled,
            c[ButtonId::BtnCFG].enabled,
            c[CheckBoxId::ChkBoxPAPP].enabled,
            c[CheckBoxId::ChkBoxPPara].enabled,
            c[CheckBoxId::ChkBoxVadSeries].enabled,
            c[CheckBoxId::ChkBoxAutoMakeID].enabled,
            c[CheckBoxId::ChkBoxInputVezad].enabled,
            c[EditId::EditRFID].enabled};
  }
};

TEST_F(PortTest, SelectionDecidesButtonsOptionsAndPower) {
  // The two rows are exact opposites: multi-wire turns off only the first control, BtnSWD, and SWD
  // leaves only that one on.
  const std::vector<bool> multiWire = {false, true, true, true, true, true, true, true, true};
  const std::vector<bool> swd = {true, false, false, false, false, false, false, false, false};
  struct Step {
    int index;
    bool power;
    const std::vector<bool>& usable;
  };
  // The walk crosses between the ports in both directions. With index -1 no port is selected, and
  // the controls follow the multi-wire row.
  const Step steps[] = {
      {0, false, multiWire}, {1, true, swd}, {0, false, multiWire}, {-1, false, multiWire}};
  for (const Step& step : steps) {
    // The operator's own power setting is replaced on every change of port.
    model.SetChecked(CheckBoxId::ChkBoxPower, !step.power);
    model.SetRadioGroup1Index(step.index);
    EXPECT_EQ(Usable(), step.usable) << "port " << step.index;
    EXPECT_EQ(Checked(CheckBoxId::ChkBoxPower), step.power) << "port " << step.index;
    EXPECT_TRUE(model.controls()[ButtonId::BtnDOWN].enabled) << "port " << step.index;
  }
}

TEST_F(PortTest, DisabledOptionsKeepTheirChecks) {
  model.SetRadioGroup1Index(0);
  model.SetChecked(CheckBoxId::ChkBoxPPara, true);
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  // Going to SWD and back must change only the enabled flags; the checks are still there when the
  // options become usable again.
  model.SetRadioGroup1Index(1);
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxPPara));
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxInputVezad));
  EXPECT_FALSE(model.controls()[EditId::EditRFID].enabled);
  model.SetRadioGroup1Index(0);
  EXPECT_TRUE(Enabled(CheckBoxId::ChkBoxPPara));
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxPPara));
}

TEST_F(PortTest, OptionApplierLeavesPowerAloneWhenThePortStays) {
  model.SetRadioGroup1Index(0);
  model.SetChecked(CheckBoxId::ChkBoxPower, true);
  StateOf(model).settingsRead.port = ProgrammingPort::MultiWire;
  // The window already shows port 0, so the handler that would clear the power box for multi-wire
  // must not run.
  model.ApplyOptionsToWindow();
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxPower));

  // A port change made by the applier runs the port's handler, which sets power.
  StateOf(model).settingsRead.port = ProgrammingPort::Swd;
  model.ApplyOptionsToWindow();
  EXPECT_EQ(model.controls().radioGroup1.itemIndex, 1);
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxPower));
  EXPECT_EQ(Usable(),
            std::vector<bool>({true, false, false, false, false, false, false, false, false}));
}

TEST_F(PortTest, SettingsKeysApplyTheRuleWhenThePortStaysAsDesigned) {
  std::filesystem::create_directories(File("user"));
  WriteText(File("user") / "user.ini", "VAD_IF: 1\r\n");
  // The file names the port that the window already shows, so no change of index can trigger the
  // rule; the click has to apply it all the same.
  model.Button1Click();
  EXPECT_EQ(model.controls().radioGroup1.itemIndex, 1);
  EXPECT_EQ(model.state().settingsRead.port, ProgrammingPort::Swd);
  EXPECT_EQ(Usable(),
            std::vector<bool>({true, false, false, false, false, false, false, false, false}));
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxPower));
}

}  // namespace
}  // namespace pgm::console::testing

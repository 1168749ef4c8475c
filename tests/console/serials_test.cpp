// Serial numbers from the clock, and the serial and scan option boxes.
#include <gtest/gtest.h>

#include "target/serial_number.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

TEST(SerialNumberEncoding, DateAndTimeFields) {
  struct Case {
    LocalDateTime when;
    std::uint32_t serial;
  };
  const Case cases[] = {
      {{2024, 3, 15, 14, 5, 3}, 0x60DEE143},
      {{2064, 1, 1, 0, 0, 0}, 0x04420000},  // 2064 counts as 1, like 2001
      {{2001, 1, 1, 0, 0, 0}, 0x04420000},
      {{2063, 12, 31, 23, 59, 59}, 0xFF3F7EFB},
      {{2099, 12, 31, 23, 59, 60}, 0x933F7EFC},  // 99 counts as 36; a leap second fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeSerialNumber(c.when), c.serial) << c.when.year;
  }
}

using SerialNumberTest = ConsoleModelTest;

TEST_F(SerialNumberTest, CallsWithinOneSecondDifferFromTheLastValueOnly) {
  const std::uint32_t expected[] = {0x60DEE143, 0x60DEE144, 0x60DEE143};
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(model.GenerateSerialNumber(), expected[call]) << "call " << call;
    EXPECT_EQ(model.state().lastGeneratedSerial, expected[call]);
    // The box shows what the next run writes, which a drawn number is not yet.
    EXPECT_EQ(Text(EditId::EditRFID), "");
  }
  EXPECT_EQ(model.state().serialNumber, 0U) << "the generator does not store the number";
}

TEST_F(SerialNumberTest, SerialOptionAndScanModeExcludeEachOther) {
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  model.SetEditText(EditId::EditRFID, "typed");
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxInputVezad));
  EXPECT_EQ(model.state().serialNumber, 0x60DEE143U);
  EXPECT_EQ(Text(EditId::EditRFID), "60DEE143");

  model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  EXPECT_EQ(model.state().lastGeneratedSerial, 0x60DEE143U) << "the auto box alone does nothing";
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxVadSeries));
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxAutoMakeID));
  EXPECT_EQ(Text(EditId::EditRFID), "");
  EXPECT_EQ(model.state().serialNumber, 0x60DEE143U) << "kept until the first scan";

  // Unchecking either box changes no option; the box shows the number the runs write again.
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, false);
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxVadSeries));
  EXPECT_EQ(model.state().lastGeneratedSerial, 0x60DEE143U);
  EXPECT_EQ(Text(EditId::EditRFID), "60DEE143");
}

}  // namespace
}  // namespace pgm::console::testing

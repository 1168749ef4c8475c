// pgm's events as the event log receives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/event_output.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace pgm::cli {
namespace {

// A server's message holds line breaks of its own: each of its lines is an event, so that a
// reader of the events never meets a line break inside a line.
TEST(EventOutput, ATextWithLineBreaksOfItsOwnIsALineEventALine) {
  test::TempFolder folder;
  const std::string log = folder.path() + "/events.jsonl";
  ASSERT_EQ(::setenv("PGM_EVENT_LOG", log.c_str(), 1), 0);
  {
    EventOutput output(EventOutput::Style::Text);
    output.Appended(ops::Area::Info,
                    "Records: no connection\n\tIs the server running?\r\nAll is OK!\r\n");
  }
  ::unsetenv("PGM_EVENT_LOG");
  EXPECT_EQ(test::ReadText(log),
            R"({"schema":1,"type":"line","area":"info","text":"Records: no connection"})"
            "\n"
            R"({"schema":1,"type":"line","area":"info","text":"\tIs the server running?"})"
            "\n"
            R"({"schema":1,"type":"line","area":"info","text":"All is OK!"})"
            "\n");
}

}  // namespace
}  // namespace pgm::cli

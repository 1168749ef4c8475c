/*
 * Checks how Events hands output to a front end's callback and keeps track of how each area ends,
 * so that AppendUnlessLast() can stay silent when its text is already there. A stage added with
 * Insert() sits between the two: it sees an event first, decides when to pass it on, may send more
 * through `next`, and is gone once its scope object is destroyed.
 */
#include "ops/events.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace pgm::ops {
namespace {

// What reached the front end: each line's text, "<clear>" for a cleared area, "!" and the text
// for a message.
struct Shown {
  std::vector<std::string> items;
  void Keep(const Event& event) {
    if (const auto* line = std::get_if<Line>(&event)) {
      items.push_back(line->text);
    } else if (std::holds_alternative<Cleared>(event)) {
      items.emplace_back("<clear>");
    } else if (const auto* message = std::get_if<Message>(&event)) {
      items.push_back("!" + message->text);
    }
  }
};

constexpr std::string_view kWhy = "The box is gone.\r\n";

TEST(Events, ALineSaidUnlessLastIsSaidOnceWhoeverSaidItFirst) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*before)(Events&);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"said first by the link",
       [](Events& e) { e.Append(Area::Info, kWhy); },
       {std::string(kWhy)}},
      {"said by a line ending the same way",
       [](Events& e) { e.AppendLine(Area::Info, "Start\r\nThe box is gone."); },
       {"Start\r\nThe box is gone.\r\n"}},
      {"another line came after it",
       [](Events& e) {
         e.Append(Area::Info, kWhy);
         e.AppendLine(Area::Info, "later");
       },
       {std::string(kWhy), "later\r\n", std::string(kWhy)}},
      {"the area was cleared since",
       [](Events& e) {
         e.Append(Area::Info, kWhy);
         e.Clear(Area::Info);
       },
       {std::string(kWhy), "<clear>", std::string(kWhy)}},
      {"said in the other area",
       [](Events& e) { e.Append(Area::Code, kWhy); },
       {std::string(kWhy), std::string(kWhy)}},
      {"as a run's time line",
       [](Events& e) { e.TimeStamp("The box is gone."); },
       {std::string(kWhy)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    Events events([&shown](const Event& event) { shown.Keep(event); });
    c.before(events);
    // The same call ends each case. It adds an item only if the area no longer ends with the text,
    // as after "later", a clear, or a line in the other area.
    events.AppendUnlessLast(Area::Info, kWhy);
    EXPECT_EQ(shown.items, c.expected);
  }
}

TEST(Events, AStageSeesEveryEventFirstAndGoesWhenItsScopeEnds) {
  Shown shown;
  std::vector<std::string> staged;
  Events events([&shown](const Event& event) { shown.Keep(event); });
  {
    const Events::StageScope scope =
        events.Insert([&staged](const Event& event, const EventCallback& next) {
          if (const auto* line = std::get_if<Line>(&event)) {
            staged.push_back(line->text);
          }
          // Passing the event on first puts the stage's own line after it.
          next(event);
          if (std::holds_alternative<AttemptEnd>(event)) {
            next(Line{Area::Info, "recorded\r\n"});
          }
        });
    events.AppendLine(Area::Info, "one");
    events.EndAttempt({});
    // The stage's own line is the area's last as the front end shows it.
    events.AppendUnlessLast(Area::Info, "recorded\r\n");
    // Shown again, because "recorded" has become the last line since.
    events.AppendUnlessLast(Area::Info, "one\r\n");
    events.ShowMessage("box");
  }
  events.AppendLine(Area::Info, "two");
  // "recorded" is missing here: what a stage sends through `next` does not come back to it. "two"
  // is missing because the scope had ended.
  EXPECT_EQ(staged, (std::vector<std::string>{"one\r\n", "one\r\n"}));
  EXPECT_EQ(shown.items,
            (std::vector<std::string>{"one\r\n", "recorded\r\n", "one\r\n", "!box", "two\r\n"}));
}

}  // namespace
}  // namespace pgm::ops

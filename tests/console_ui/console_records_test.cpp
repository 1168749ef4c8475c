// The console on a line's PostgreSQL server, through its real widgets: a server restarted between
// presses is found again, one that is away refuses the press before anything is sent, and one that
// goes away during a run leaves the unit's record in the local journal until it is back.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "common/clock.h"
#include "console_ui_fixture.h"
#include "station/record_store.h"
#include "support/postgres_server.h"

namespace pgm::console::ui::testing {
namespace {

using namespace std::chrono_literals;

class ConsoleServerRecordsTest : public ConsoleWindowTest {
 protected:
  // The rows of the store, as another program reads them.
  std::size_t Rows() {
    const SystemClock clock;
    station::RecordStore::Opened opened = station::RecordStore::Open(
        records_, station::ThisStation("reader"), clock, station::StoreAccess::ReadOnly);
    EXPECT_TRUE(opened.store) << opened.error;
    std::vector<station::StoredAttempt> rows;
    if (opened.store) {
      EXPECT_EQ(opened.store->Attempts({}, rows), station::StoreResult::Ok);
    }
    return rows.size();
  }

  bool Press(TForm1& w) {
    return ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun);
  }
  bool Passed() const { return log_.Last(form::Operation::MultiWireRun)->passed; }
  static bool Shows(const TForm1& w, const QString& text) {
    return w.memo2().toPlainText().contains(text);
  }
};

TEST_F(ConsoleServerRecordsTest, AServerStoppedAndStartedBetweenAndDuringRuns) {
  test::PostgresServer& server = test::SharedPostgresServer();
  ASSERT_TRUE(server.started()) << server.why();
  records_ = server.CreateDatabase("console_window");
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));

  ASSERT_TRUE(Press(w));
  EXPECT_TRUE(Passed());
  ASSERT_TRUE(server.Stop());
  ASSERT_TRUE(server.Start()) << server.why();
  for (int press = 0; press < 2; ++press) {
    ASSERT_TRUE(Press(w));
    EXPECT_TRUE(Passed()) << w.memo2().toPlainText().toStdString();
  }
  EXPECT_EQ(Rows(), 3U) << "a unit programmed without its record";

  // Away at the press: nothing reaches the box.
  ASSERT_TRUE(server.Stop());
  const std::size_t sent = box().Requests().size();
  ASSERT_TRUE(Press(w));
  EXPECT_FALSE(Passed());
  EXPECT_EQ(box().Requests().size(), sent) << "the box was sent a request";
  EXPECT_TRUE(Shows(w, "Records: nothing was sent")) << w.memo2().toPlainText().toStdString();
  ASSERT_TRUE(server.Start()) << server.why();

  // Away in the middle of a run: the unit passes, and its record waits on this machine.
  box().SetLatency(20ms);
  QTimer::singleShot(150ms, [&server] { EXPECT_TRUE(server.Stop()); });
  ASSERT_TRUE(Press(w));
  EXPECT_TRUE(Passed());
  EXPECT_TRUE(Shows(w, "Records: recorded locally, 1 waiting"))
      << w.memo2().toPlainText().toStdString();
  box().SetLatency(0ms);
  ASSERT_TRUE(server.Start()) << server.why();
  ASSERT_TRUE(Press(w));
  EXPECT_TRUE(Passed());
  EXPECT_EQ(Rows(), 5U) << "the record kept locally was not forwarded";
}

}  // namespace
}  // namespace pgm::console::ui::testing

/*
 * Runs tables of literal strings through store-kind detection and the record-time check, two
 * independent functions, with each failure message printing the input that caused it.
 */
#include <gtest/gtest.h>

#include "station/record_time.h"
#include "station/store_location.h"

namespace pgm::station {
namespace {

TEST(StoreLocation, EveryWayOfNamingAStoreIsReadAlike) {
  const struct {
    const char* where;
    StoreKind kind;
    const char* name;
  } cases[] = {
      {"none", StoreKind::None, "none"},
      {"records/station.db", StoreKind::Sqlite, "sqlite"},
      {"/var/lib/pgm-station/records/station.db", StoreKind::Sqlite, "sqlite"},
      {"postgresql://line@db/records", StoreKind::Postgres, "postgresql"},
      {"postgres://line@db/records", StoreKind::Postgres, "postgresql"},
      // A file whose name merely begins so is a file.
      {"postgres-records.db", StoreKind::Sqlite, "sqlite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOfStore(c.where), c.kind) << c.where;
    // Feeds the detected kind back in, so both postgres URL schemes must end in the one name
    // postgresql.
    EXPECT_EQ(StoreKindName(KindOfStore(c.where)), c.name) << c.where;
  }
}

TEST(RecordTime, OnlyPrefixesOfTheRecordsOwnTimesAreTaken) {
  for (const char* good : {"2026", "2026-12-17", "2026-12-17T04:30", "2026-12-17T04:30:59.123Z"}) {
    EXPECT_TRUE(IsRecordTime(good)) << good;
  }
  // Refused are a cut inside the year (202), other separators, one character beyond the full form,
  // and an offset such as +01:00.
  for (const char* bad : {"", "garbage", "202", "2026/12/17", "2026-12-17 04:30",
                          "2026-12-17T04:30:59.123Z0", "2026-12-17T04:30+01:00"}) {
    EXPECT_FALSE(IsRecordTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace pgm::station

/*
 * Sorts a store's location by its text alone, without opening it, and gives each kind a display
 * name.
 */
#include "station/store_location.h"

namespace pgm::station {

StoreKind KindOfStore(std::string_view where) {
  if (where == "none") {
    return StoreKind::None;
  }
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) {
    return StoreKind::Postgres;
  }
  // The prefixes are matched case-sensitively, and any other text, even an empty one, counts as
  // SQLite.
  return StoreKind::Sqlite;
}

std::string_view StoreKindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::None:
      return "none";
    case StoreKind::Sqlite:
      return "sqlite";
    case StoreKind::Postgres:
      return "postgresql";
  }
  return "sqlite";
}

}  // namespace pgm::station

#pragma once

#include <string>
#include <string_view>

namespace pgm::station {

// What a store's location (--records) names: no store, an SQLite file, or a PostgreSQL database
// (a postgresql:// or postgres:// URI). Every program reads a location through this one rule.
enum class StoreKind { None, Sqlite, Postgres };

StoreKind KindOfStore(std::string_view where);
// The kind's name as the station shows it: "none", "sqlite", "postgresql".
std::string_view StoreKindName(StoreKind kind);

}  // namespace pgm::station

// Small queries read whole: the profile store and the outbox's reader run a handful at open.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace eng {

// Appends every row of `sql` on `db` to `out`, each column as text (NULL as ""). Returns SQLITE_DONE when
// all were read, else the result code that stopped it (the statement's preparation or a step).
int sqliteRows(sqlite3* db, const char* sql, std::vector<std::vector<std::string>>& out);

}  // namespace eng

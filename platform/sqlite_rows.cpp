/*
 * Steps one SQL statement to its end, copying each column into its own string because SQLite's
 * text pointers die at the next step.
 */
#include "platform/sqlite_rows.h"

#include <sqlite3.h>

namespace eng {

int sqliteRows(sqlite3* db, const char* sql, std::vector<std::vector<std::string>>& out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string>& row = out.emplace_back();
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    // Reached after a failed step too: rows already read stay in `out`, and rc keeps the step's
    // code.
    sqlite3_finalize(stmt);
    return rc;
}

}  // namespace eng

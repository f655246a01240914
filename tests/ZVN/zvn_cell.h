// One value of a dump table as text, for tests over the sample dumps.
#pragma once

#include <memory>
#include <string>

#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_file.h"

namespace {

// One value of a table as text, by row and column name; binary values as the hex of
// their first four bytes.
inline std::string cell(zorvane_file& db, const std::u16string& table, int row,
                        const std::u16string& column) {
    std::unique_ptr<udb_recordset> t(db.get_table(table, 0));
    if (!t) return "<no table>";
    t->reset();
    for (int n = 0; !t->is_eof(); ++n, t->next()) {
        udb_record* r = t->get_item();
        if (n != row || !r) continue;
        for (udb_field* f : *r) {
            if (!f || f->name != column) continue;
            if (f->get_type() == (VT_ARRAY | VT_UI1)) {
                uint8_t* b = nullptr;
                const uint32_t k = f->get_bytes(b);
                std::string hex;
                for (uint32_t i = 0; i < k && i < 4; ++i) {
                    static const char d[] = "0123456789abcdef";
                    hex += d[b[i] >> 4];
                    hex += d[b[i] & 15];
                }
                return hex;
            }
            return tk_wstring_to_utf8(f->to_wstring());
        }
        return "<no column>";
    }
    return "<no row>";
}

}  // namespace

// libFuzzer target of the Data Pump row decoder. Byte 0 chooses the decoder kind (1 or
// 2) and the header version byte; byte 1 the number of columns (1 to 16); the next bytes
// choose each column's kind from a table of every kind the decoder reads (with its
// charset); the rest is row data, read row by row until the end is seen. Decoders may
// only fail with tk_exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_types.h"

namespace {

struct column_kind {
    const char16_t* name;
    int32_t ora;
    VARTYPE vt;
    int32_t size;
    uint16_t charset;
};

const column_kind k_columns[] = {
    {u"N", ora_number, VT_R8, 8, 0},
    {u"I", ora_number, VT_I4, 4, 0},
    {u"L", ora_number, VT_I8, 8, 0},
    {u"V", ora_varchar2, VT_BSTR, 10, 0},
    {u"NV", ora_nvarchar2, VT_BSTR, 10, 2000},
    {u"D", ora_date, VT_DATE, 8, 0},
    {u"T", ora_timestamp, VT_DATE, 0, 0},
    {u"IV", ora_interval, VT_BSTR, 0, 0},
    {u"F", ora_float, VT_R8, 4, 0},
    {u"R", ora_raw, VT_BLOB, 16, 0},
    {u"LR", ora_long_raw, VT_BLOB, 0, 0},
    {u"LG", ora_long, VT_BSTR, 0, 0},
    {u"C", ora_clob, VT_BSTR, 0, 873},
    {u"B", ora_blob, VT_BLOB, 0, 0},
    {u"X", ora_xmltype, VT_BSTR, 0, 0},
    {u"G", ora_sdo_geometry, VT_BSTR, 0, 0},
    {u"CH", ora_char, VT_BSTR, 5, 0},
    {u"NC", ora_clob, VT_BSTR, 0, 2000},
    {u"RI", ora_rowid, VT_BSTR, 10, 0},
    {u"U", ora_user_defined, VT_BSTR, 0, 0},
};
constexpr size_t k_kinds = sizeof(k_columns) / sizeof(k_columns[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int kind = (data[0] & 1) ? 2 : 1;
    std::unique_ptr<zorvane_reader_th> th(
        zorvane_reader_th_factory::create_token_handler(data[0] >> 1, kind, std::string()));
    const size_t ncols = 1 + (data[1] & 15);
    if (size < 2 + ncols) return 0;

    std::vector<std::unique_ptr<t_orcale_ftd>> cols;
    udb_schema schema;
    std::vector<std::u16string> names;
    for (size_t i = 0; i < ncols; ++i) {
        const column_kind& k = k_columns[data[2 + i] % k_kinds];
        std::u16string name = k.name + std::u16string(1, static_cast<char16_t>(u'a' + i));
        cols.push_back(std::make_unique<t_orcale_ftd>(k.size, k.ora, name, k.vt, false));
        cols.back()->charset_id = k.charset;
        schema.push_back(cols.back().get());
        names.push_back(name);
    }
    th->init_skip_blob_flag();
    th->set_fields(names);
    const size_t head = 2 + ncols;
    // A leading byte so that rows never stand at position 0.
    std::istringstream s(std::string(1, '\x01') +
                         std::string(reinterpret_cast<const char*>(data + head), size - head));
    s.seekg(1);
    for (int row = 0; row < 64 && !th->check_for_eof(s); ++row) {
        int64_t last = 0;
        try {
            std::unique_ptr<udb_record> r(th->get_record(&s, &schema, 0, last));
            if (!r) break;
            for (udb_field* f : *r)
                if (f) (void)f->to_wstring();
        } catch (const tk_exception&) {
            if (!th->last_row_consumed()) break;
        }
    }
    return 0;
}

// libFuzzer target of the classic row decoders: the first byte chooses the export
// version and the skip-LOB flag, the rest is a column-description block followed by
// rows of a table with a column of every kind the decoders read. Every row is read
// until the end mark; decoders may only fail with tk_exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_reader.h"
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
    {u"N", ora_number, VT_R8, 8, 0},        {u"I", ora_number, VT_I4, 4, 0},
    {u"L", ora_number, VT_I8, 8, 0},        {u"V", ora_varchar2, VT_BSTR, 10, 0},
    {u"NV", ora_nvarchar2, VT_BSTR, 10, 0}, {u"D", ora_date, VT_DATE, 8, 0},
    {u"T", ora_timestamp, VT_DATE, 0, 0},   {u"IV", ora_interval, VT_BSTR, 0, 0},
    {u"F", ora_float, VT_R8, 4, 0},         {u"R", ora_raw, VT_BLOB, 16, 0},
    {u"LR", ora_long_raw, VT_BLOB, 0, 0},   {u"LG", ora_long, VT_BSTR, 0, 0},
    {u"C", ora_clob, VT_BSTR, 0, 873},      {u"B", ora_blob, VT_BLOB, 0, 0},
    {u"X", ora_xmltype, VT_BSTR, 0, 0},     {u"G", ora_sdo_geometry, VT_BSTR, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zorvane_reader* reader = new zorvane_reader();
    (void)reader;
    if (size < 1) return 0;
    const int versions[] = {7, 8, 9, 10};
    const int version = versions[data[0] & 3];
    std::unique_ptr<zorvane_reader_th> th(zorvane_reader_th_factory::create_token_handler(
        0, version, version == 8 ? "EXPORT:V08.01.07" : ""));
    th->init_skip_blob_flag();

    std::vector<std::unique_ptr<t_orcale_ftd>> cols;
    udb_schema schema;
    std::vector<std::u16string> names;
    for (const auto& k : k_columns) {
        cols.push_back(std::make_unique<t_orcale_ftd>(k.size, k.ora, k.name, k.vt, false));
        cols.back()->charset_id = k.charset;
        schema.push_back(cols.back().get());
        names.push_back(k.name);
    }
    // A leading byte so that rows never stand at position 0.
    std::istringstream s(std::string(1, '\x01') +
                         std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    s.seekg(1);
    try {
        if (data[0] & 4) th->skip_field_description(s, schema);
        th->m_skip_blob_flag = (data[0] & 8) ? 1 : 0;
    } catch (const tk_exception&) {
        return 0;
    }
    th->set_fields(names);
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

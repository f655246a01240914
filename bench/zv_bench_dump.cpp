// Writes the dump the conversion benchmark reads: one table BENCH of N rows with numbers,
// a date and texts, written in batches so that memory stays small. The classic dump (a
// version 10 export) also has a CLOB, filled on every fourth row; the Data Pump dump has
// the same columns without it.
//
//   zv_bench_dump ROWS PATH [classic|pump]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fixtures/pump_writer.h"
#include "fixtures/row_writer.h"
#include "fixtures/zv_fixtures.h"

namespace {

std::string name_of(long i) { return "Name number " + std::to_string(i % 100000); }
std::string note_of(long i) {
    return "A longer note text for row " + std::to_string(i) + ", written by the benchmark.";
}
std::string date_of(long i) {
    return zvfix::ora_date(1950 + static_cast<int>(i % 60), 1 + static_cast<int>(i % 12),
                           1 + static_cast<int>(i % 28), static_cast<int>(i % 24),
                           static_cast<int>(i % 60), static_cast<int>(i % 60));
}
std::string amount_of(long i) {
    return zvfix::ora_number(std::to_string(i % 99999) + "." + std::to_string(10 + i % 90));
}

// Data Pump: the table's metadata document, then rows 3C <u16 BE length> <count> and
// values of a length byte and bytes (FF for NULL), then the 00 that ends the table.
int write_pump(long rows, std::ofstream& f) {
    zvfix::pump_writer w;
    w.header();
    zvfix::pump_column id{"ID", 2, 22, 10, 0};
    id.not_null = true;
    zvfix::pump_column name{"NAME", 1, 40};
    name.charset = 178;
    zvfix::pump_column born{"BORN", 12, 7};
    zvfix::pump_column amount{"AMOUNT", 2, 22, 10, 2};
    zvfix::pump_column note{"NOTE", 1, 200};
    note.charset = 178;
    w.document(zvfix::pump_writer::strmtable("SCOTT", "BENCH", {id, name, born, amount, note}));
    f.write(w.bytes.data(), static_cast<std::streamsize>(w.bytes.size()));
    std::string out, row;
    auto value = [&row](const std::string& v) {
        row.push_back(static_cast<char>(v.size()));
        row += v;
    };
    for (long i = 0; i < rows; ++i) {
        row.assign(1, '\x05');
        value(zvfix::ora_number(std::to_string(i + 1)));
        value(name_of(i));
        value(date_of(i));
        value(amount_of(i));
        if (i % 3 == 0) row.push_back('\xFF');
        else value(note_of(i));
        out.push_back('\x3C');
        out.push_back(static_cast<char>(row.size() >> 8));
        out.push_back(static_cast<char>(row.size() & 0xFF));
        out += row;
        if (out.size() > (1u << 20)) {
            f.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    out.push_back('\0');  // the table's end
    out.push_back('\x01');
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return f ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: zv_bench_dump ROWS PATH [classic|pump]\n");
        return 2;
    }
    const long rows = std::atol(argv[1]);
    std::ofstream f(argv[2], std::ios::binary | std::ios::trunc);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc == 4 && std::string(argv[3]) == "pump") return write_pump(rows, f);
    zvfix::dump_writer w;
    zvfix::classic_header h;
    w.header(h);
    w.line("CONNECT SCOTT");
    w.table_marker("BENCH");
    w.create_table("BENCH",
                   "\"ID\" NUMBER(10, 0) NOT NULL ENABLE, \"NAME\" VARCHAR2(40), \"BORN\" DATE, "
                   "\"AMOUNT\" NUMBER(10, 2), \"NOTE\" VARCHAR2(200), \"DOC\" CLOB");
    w.insert("BENCH", {"ID", "NAME", "BORN", "AMOUNT", "NOTE", "DOC"});
    w.column_block(10, {{2, 22}, {1, 40}, {12, 7}, {2, 22}, {1, 200}, {112, 86, 178}}, 0);
    w.mark_first_row();
    f.write(w.bytes.data(), static_cast<std::streamsize>(w.bytes.size()));
    zvfix::dump_writer r;
    for (long i = 0; i < rows; ++i) {
        r.value(zvfix::ora_number(std::to_string(i + 1)));
        r.value(name_of(i));
        r.value(date_of(i));
        r.value(amount_of(i));
        if (i % 3 == 0) r.null_value();
        else r.value(note_of(i));
        const bool lob = i % 4 == 0;
        if (lob) r.value(std::string(2, '\0'));  // the in-row locator
        else r.null_value();
        r.u16le(0);  // end of the in-row values
        if (lob)
            zvfix::lob_counted(r,
                               "Document " + std::to_string(i) +
                                   ": a character large object of about a hundred bytes, "
                                   "kept outside the row.",
                               4000);
        r.row_end();
        if (r.bytes.size() > (1u << 20)) {
            f.write(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
            r.bytes.clear();
        }
    }
    r.table_end();
    r.line("");
    r.line("EXIT");
    f.write(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
    return f ? 0 : 1;
}

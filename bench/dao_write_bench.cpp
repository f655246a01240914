// The writer alone: appends the rows of a dump's tables through the DAO layer into a new
// Access file, as a conversion does, but from records decoded beforehand (the first 4,096
// of each table, taken in turn until the table's row count is reached), so that no
// reading is timed. Prints the rows and the time of creating, appending and closing.
//
//   dao_write_bench DUMP DEST [ACC_VER]   (ACC_VER 0: Access 97 .mdb, 1: .mdb, 2: .accdb)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DAO/dao_db.h"
#include "DAO/dao_engi.h"
#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "UDB/udb_idx.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_table.h"

namespace {

struct decoded {
    std::u16string name;
    std::unique_ptr<udb_recordset> source;  // keeps the schema's descriptors
    std::vector<std::unique_ptr<udb_record>> records;
    long long rows = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dao_write_bench DUMP DEST [ACC_VER]\n");
        return 2;
    }
    const std::string path = argv[1], dest = argv[2];
    const int ver = argc > 3 ? std::atoi(argv[3]) : 2;
    constexpr size_t k_kept = 4096;
    zorvane_reader reader;
    std::vector<decoded> tables;
    std::unique_ptr<zorvane_file> db;
    try {
        db.reset(reader.open(std::u16string(path.begin(), path.end())));
        if (!db) {
            std::fprintf(stderr, "cannot open the dump: %s\n", reader.get_last_error().c_str());
            return 1;
        }
        for (const std::u16string& name : db->get_tables()) {
            decoded d;
            d.name = name;
            d.source = db->get_table(name, 0);
            auto* t = dynamic_cast<zorvane_table*>(d.source.get());
            if (t == nullptr) continue;
            t->reset();
            while (!t->is_eof()) {
                if (t->get_item() != nullptr) {
                    ++d.rows;
                    if (d.records.size() < k_kept) d.records.emplace_back(t->detach_item());
                }
                t->next();
            }
            tables.push_back(std::move(d));
        }
    } catch (const tk_exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::remove(dest.c_str());
    long long rows = 0;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        dao_engine engine(false);
        engine.set_version(ver == 0 ? dao_access_97 : ver == 1 ? dao_access_2000 : dao_access_2007);
        std::unique_ptr<udb_database> target(engine.create_db(std::u16string(dest.begin(), dest.end())));
        static const udb_indexes no_indexes;
        for (decoded& d : tables) {
            std::unique_ptr<udb_recordset> out(target->create_table(d.name, d.source->get_schema(), no_indexes));
            for (long long i = 0; i < d.rows && !d.records.empty(); ++i)
                out->append_record(*d.records[static_cast<size_t>(i) % d.records.size()]);
            rows += d.rows;
        }
        if (auto* dd = dynamic_cast<dao_database*>(target.get())) dd->close();
    } catch (const tk_exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("writer: %lld rows in %.3f s: %.0f rows/s\n", rows, s, rows / s);
    return 0;
}

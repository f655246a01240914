// The writer alone: appends the rows of a dump's tables through the DAO layer into a new
// Access file, as a conversion does, but from records decoded beforehand (the first 256
// of each table, taken in turn until the table's row count is reached), so that no
// reading is timed. 256 is the depth of a conversion's queue between its reader and its
// writer: the records a conversion appends are that few, recycled, and warm in the cache;
// cycling through thousands would time cache misses no conversion has. Each record is
// appended with its values as the reader gave them: the writer changes a value in place to
// its column's type, and a conversion's every record arrives unconverted, so a value the
// writer changed is given back its decoded form after each append (only those: the
// others are as decoded; the time of that, measured apart, is not counted). Prints the rows
// and the time of creating, appending and closing.
//
// Then the engine alone on the same rows: the values the DAO layer handed to the file
// engine for those records (recorded in a pass that is not timed) are appended straight to
// the engine's store in the same order, into a second file. The difference of the two
// times is the DAO layer's own cost (Collect, Update, the value conversions), printed with
// its ratio to the engine's. Both are timed three times in turn; the best of each counts.
//
//   dao_write_bench DUMP DEST [ACC_VER]   (ACC_VER 0: Access 97 .mdb, 1: .mdb, 2: .accdb)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DAO/dao_db.h"
#include "platform/dao/dao_engine.h"
#include "platform/dao/dao_store.h"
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
    std::vector<std::unique_ptr<udb_record>> decoded_values;    // each record as the reader gave it
    std::vector<std::unique_ptr<udb_record>> converted_values;  // and as the writer left it
    long long rows = 0;
};

// A store that forwards to the file engine and keeps what it was given: the tables made
// and, per table, the rows appended (the values as the engine received them).
class recording_store : public dao_store::store {
public:
    struct table_rows {
        dao_store::table def;
        std::vector<std::vector<dao_store::value>> rows;
    };
    recording_store(std::unique_ptr<dao_store::store> inner, std::vector<table_rows>& out)
        : inner_(std::move(inner)), out_(out) {}
    std::vector<dao_store::table> tables() override { return inner_->tables(); }
    std::vector<dao_store::query> queries() override { return inner_->queries(); }
    std::vector<dao_store::relationship_row> relationships() override { return inner_->relationships(); }
    void create_table(const dao_store::table& t) override {
        inner_->create_table(t);
        out_.push_back({t, {}});
    }
    void delete_table(const std::u16string& n) override { inner_->delete_table(n); }
    void create_index(const std::u16string& t, const dao_store::index& ix) override {
        inner_->create_index(t, ix);
    }
    void create_relation(const dao_store::relation& r) override { inner_->create_relation(r); }
    void begin_row(const std::u16string& t) override {
        inner_->begin_row(t);
        row_.assign(find(t).def.columns.size(), dao_store::value());
    }
    void set(const std::u16string& t, size_t c, const dao_store::value& v) override {
        inner_->set(t, c, v);
        if (c < row_.size()) row_[c] = v;
    }
    void commit(const std::u16string& t) override {
        inner_->commit(t);
        find(t).rows.push_back(row_);
    }
    void cancel(const std::u16string& t) override { inner_->cancel(t); }
    int64_t row_count(const std::u16string& t) override { return inner_->row_count(t); }
    std::unique_ptr<dao_store::cursor> scan(const std::u16string& t) override { return inner_->scan(t); }
    void close() override { inner_->close(); }

private:
    table_rows& find(const std::u16string& t) {
        for (table_rows& r : out_)
            if (r.def.name == t) return r;
        throw std::runtime_error("a row for a table that was not made");
    }
    std::unique_ptr<dao_store::store> inner_;
    std::vector<table_rows>& out_;
    std::vector<dao_store::value> row_;
};

class recording_factory : public dao_store::factory {
public:
    explicit recording_factory(std::vector<recording_store::table_rows>& out) : out_(out) {}
    std::unique_ptr<dao_store::store> create(const std::u16string& path, dao_store::format f) override {
        return std::make_unique<recording_store>(dao_store::jet_factory().create(path, f), out_);
    }
    std::unique_ptr<dao_store::store> open(const std::u16string& path, bool exclusive, bool read_only,
                                           const std::u16string& password) override {
        return std::make_unique<recording_store>(
            dao_store::jet_factory().open(path, exclusive, read_only, password), out_);
    }

private:
    std::vector<recording_store::table_rows>& out_;
};

bool holds_nothing(VARTYPE vt) {
    return vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH && (vt & VT_ARRAY) == 0 &&
           vt != VT_BLOB && (vt & VT_BYREF) == 0;
}

std::unique_ptr<udb_record> copy_of(const udb_record& record) {
    auto copy = std::make_unique<udb_record>();
    for (udb_field* f : record) copy->push_back(f ? std::make_unique<udb_field>(*f) : nullptr);
    return copy;
}

// Gives the values that the writer changed to their column's type their decoded form again,
// as the next record of a conversion would arrive. Out of line, so that a profile tells its
// cost from the writer's.
[[gnu::noinline]] void restore(udb_record& record, const udb_record& as_decoded) {
    for (size_t i = 0; i < record.size() && i < as_decoded.size(); ++i) {
        udb_field* f = record[i];
        const udb_field* o = as_decoded[i];
        if (f == nullptr || o == nullptr || f->src.vt == o->src.vt) continue;
        if (holds_nothing(f->src.vt) && holds_nothing(o->src.vt)) {
            // Numbers and dates: the value's own fields, nothing to free or copy beside them.
            f->hyper_value = o->hyper_value;
            f->uhyper_value = o->uhyper_value;
            f->date_value = o->date_value;
            f->src = o->src;
        } else {
            f->ole_variant::operator=(*o);
        }
    }
}

// Appends, through the DAO layer, `rows` of each table taken in turn from its kept records.
long long write_through_dao(std::vector<decoded>& tables, const std::string& dest, int ver,
                            bool all_rows) {
    long long rows = 0;
    dao_engine engine(false);
    engine.set_version(ver == 0 ? dao_access_97 : ver == 1 ? dao_access_2000 : dao_access_2007);
    std::unique_ptr<udb_database> target(engine.create_db(std::u16string(dest.begin(), dest.end())));
    static const udb_indexes no_indexes;
    for (decoded& d : tables) {
        std::unique_ptr<udb_recordset> out(
            target->create_table(d.name, d.source->get_schema(), no_indexes));
        const long long n = all_rows ? d.rows : static_cast<long long>(d.records.size());
        for (long long i = 0; i < n && !d.records.empty(); ++i) {
            const size_t k = static_cast<size_t>(i) % d.records.size();
            out->append_record(*d.records[k]);
            if (!all_rows) d.converted_values.push_back(copy_of(*d.records[k]));
            restore(*d.records[k], *d.decoded_values[k]);
        }
        rows += n;
    }
    if (auto* dd = dynamic_cast<dao_database*>(target.get())) dd->close();
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dao_write_bench DUMP DEST [ACC_VER]\n");
        return 2;
    }
    const std::string path = argv[1], dest = argv[2];
    const int ver = argc > 3 ? std::atoi(argv[3]) : 2;
    constexpr size_t k_kept = 256;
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
                    if (d.records.size() < k_kept) {
                        d.records.emplace_back(t->detach_item());
                        d.decoded_values.push_back(copy_of(*d.records.back()));
                    }
                }
                t->next();
            }
            tables.push_back(std::move(d));
        }
    } catch (const tk_exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    // What the engine is given for the kept records, recorded on a pass of their own.
    const std::string recorded = dest + ".recorded", engine_only = dest + ".engine";
    std::vector<recording_store::table_rows> given;
    recording_factory recorder(given);
    std::remove(recorded.c_str());
    try {
        dao_stand_in::set_store_factory(&recorder);
        write_through_dao(tables, recorded, ver, false);
        dao_stand_in::set_store_factory(nullptr);
    } catch (const tk_exception& e) {
        dao_stand_in::set_store_factory(nullptr);
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::remove(recorded.c_str());
    const dao_store::format f = ver == 0   ? dao_store::format::jet3
                                : ver == 1 ? dao_store::format::jet4
                                           : dao_store::format::ace;
    // The writer through the DAO layer, then the same rows in the same order straight into
    // the engine; three rounds of both, the best of each kept, so that a moment of load on
    // a shared machine weighs on neither side alone.
    long long rows = 0;
    double best_writer = 0, best_engine = 0;
    for (int round = 0; round < 3; ++round) {
        std::remove(dest.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        try {
            rows = write_through_dao(tables, dest, ver, true);
        } catch (const tk_exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            return 1;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Less the giving back of decoded values, which is the reader's part: timed alone as
        // half of a loop that changes each record to its written form and back.
        const auto tr = std::chrono::steady_clock::now();
        for (decoded& d : tables)
            for (long long i = 0; i < d.rows && !d.converted_values.empty(); ++i) {
                const size_t k = static_cast<size_t>(i) % d.records.size();
                restore(*d.records[k], *d.converted_values[k]);
                restore(*d.records[k], *d.decoded_values[k]);
            }
        s -= std::chrono::duration<double>(std::chrono::steady_clock::now() - tr).count() / 2;
        std::remove(engine_only.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        try {
            std::unique_ptr<dao_store::store> st = dao_store::jet_factory().create(
                std::u16string(engine_only.begin(), engine_only.end()), f);
            for (size_t k = 0; k < given.size() && k < tables.size(); ++k) {
                const recording_store::table_rows& t = given[k];
                st->create_table(t.def);
                for (long long i = 0; i < tables[k].rows && !t.rows.empty(); ++i) {
                    const std::vector<dao_store::value>& row =
                        t.rows[static_cast<size_t>(i) % t.rows.size()];
                    st->begin_row(t.def.name);
                    for (size_t c = 0; c < row.size(); ++c)
                        if (!row[c].is_null()) st->set(t.def.name, c, row[c]);
                    st->commit(t.def.name);
                }
            }
            st->close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "engine error: %s\n", e.what());
            return 1;
        }
        const double e = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        std::remove(engine_only.c_str());
        if (round == 0 || s < best_writer) best_writer = s;
        if (round == 0 || e < best_engine) best_engine = e;
    }
    std::printf("writer: %lld rows in %.3f s: %.0f rows/s\n", rows, best_writer, rows / best_writer);
    std::printf("engine: %lld rows in %.3f s: %.0f rows/s\n", rows, best_engine, rows / best_engine);
    std::printf("dao layer: %.3f s, %.2f of the engine's time\n", best_writer - best_engine,
                (best_writer - best_engine) / best_engine);
    return 0;
}

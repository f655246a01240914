// Appends the 1,000,000 rows of the shared benchmark table ("bench": 10 columns, no
// index) one at a time into a new Access 97 .mdb (Jet 3), a new .mdb and a new .accdb,
// text compression on where the format has it, and
// prints rows/s, MB/s of file written, the file size and the peak memory.
//
//   jet_append_bench [rows] [folder] [formats]
//     defaults: 1000000, the temporary folder, "97,mdb,accdb" (a comma-separated choice of
//     97, mdb, accdb, each also with "_pk" for the variant with a primary key: "accdb" alone
//     times one file, which suits a profiler)
//
// `mdb-export FILE bench | md5sum` of each file should print the checksum the
// benchmark's description names for the full million rows.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/jet_error.h"
#include "jet/jet_writer.h"

namespace {

struct splitmix64 {
    uint64_t state = 42;
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top six bits of next(): the last step's shift by 31 leaves them as they are, so it
    // is skipped (a character of the rows' text is drawn for each).
    unsigned next_top6() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return unsigned(z >> 58);
    }
};

const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .";
constexpr double ole_1975_01_01 = 27395.0;

std::vector<jet::field_spec> bench_fields() {
    auto f = [](const char16_t* n, jet::field_type t, uint32_t size = 0) {
        jet::field_spec s;
        s.name = n;
        s.type = t;
        s.size = size;
        s.allow_zero_length = true;
        s.compressed = true;
        return s;
    };
    using ft = jet::field_type;
    return {f(u"id", ft::long_int),  f(u"l", ft::long_int),     f(u"i", ft::integer),
            f(u"d1", ft::dbl),       f(u"d2", ft::dbl),         f(u"dt", ft::datetime),
            f(u"t50", ft::text, 50), f(u"t100", ft::text, 100), f(u"t255", ft::text, 255),
            f(u"b", ft::boolean)};
}

void text(splitmix64& g, uint64_t span, std::u16string& s) {
    size_t len = 20 + size_t((g.next() >> 1) % span);
    s.resize(len);
    char16_t* p = s.data();
    // The generator's state, kept in a local for the loop: the same draws in the same order.
    splitmix64 l = g;
    for (size_t k = 0; k < len; ++k) p[k] = alphabet[l.next_top6()];
    g = l;
}

// Makes the rows without storing them: the share of the time that is the rows' own.
double generate_only(long rows) {
    auto t0 = std::chrono::steady_clock::now();
    splitmix64 g;
    std::u16string s50, s100, s255;
    uint64_t sink = 0;
    for (long r = 1; r <= rows; ++r) {
        for (int k = 0; k < 5; ++k) sink += g.next();
        text(g, 31, s50);
        text(g, 81, s100);
        text(g, 81, s255);
        sink += g.next() + s50.size() + s100[3] + s255[5];
    }
    auto t1 = std::chrono::steady_clock::now();
    if (sink == 42) std::printf(" ");
    return std::chrono::duration<double>(t1 - t0).count();
}

double run(const std::string& path, uint8_t version, long rows, bool primary_key) {
    std::filesystem::remove(path);
    jet::create_options o;
    o.version_byte = version;
    auto t0 = std::chrono::steady_clock::now();
    auto db = jet::database_writer::create(path, o);
    std::vector<jet::index_spec> indexes;
    if (primary_key) {
        jet::index_spec pk;
        pk.name = u"PrimaryKey";
        pk.fields = {bench_fields()[0].name};
        pk.primary = true;
        indexes.push_back(pk);
    }
    auto& t = db->create_table(u"bench", bench_fields(), indexes);
    splitmix64 g;
    // The text values are made once and their characters drawn in place for each row, as a
    // caller that reuses its buffers does: no allocation per value.
    jet::value v50 = jet::value::from_text(std::u16string()), v100 = v50, v255 = v50;
    auto& s50 = const_cast<std::u16string&>(v50.as_text());
    auto& s100 = const_cast<std::u16string&>(v100.as_text());
    auto& s255 = const_cast<std::u16string&>(v255.as_text());
    for (long r = 1; r <= rows; ++r) {
        t.begin_row();
        t.set(0, jet::value::from_int32(int32_t(r)));
        t.set(1, jet::value::from_int32(int32_t(uint32_t(g.next()))));
        t.set(2, jet::value::from_int16(int16_t(uint16_t(g.next()))));
        t.set(3, jet::value::from_double(double(g.next() >> 11) * 0x1.0p-53 * 1e6));
        t.set(4, jet::value::from_double(double(g.next() >> 11) * 0x1.0p-53 * 2 - 1));
        uint64_t secs = (g.next() >> 1) % 1577923200ull;
        t.set(5, jet::value::from_datetime(ole_1975_01_01 + double(secs / 86400) +
                                           double(secs % 86400) / 86400.0));
        text(g, 31, s50);
        t.set(6, v50);
        text(g, 81, s100);
        t.set(7, v100);
        text(g, 81, s255);
        t.set(8, v255);
        t.set(9, jet::value::from_bool((g.next() & 1) != 0));
        t.commit();
    }
    db->close();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    if (rows <= 0) {
        std::fprintf(stderr, "usage: jet_append_bench [rows] [folder]\n");
        return 2;
    }
    try {
        double gen = generate_only(rows);
        std::printf("making the rows alone: %.3f s\n", gen);
        const std::string formats = argc > 3 ? argv[3] : "97,mdb,accdb,97_pk,mdb_pk,accdb_pk";
        auto chosen = [&](uint8_t v, bool pk) {
            static const char* const key[] = {"97", "mdb", "accdb"};
            const std::string want = std::string(key[v]) + (pk ? "_pk" : "");
            return ("," + formats + ",").find("," + want + ",") != std::string::npos;
        };
        for (uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(2)})
            for (bool pk : {false, true}) {
                if (!chosen(v, pk)) continue;
                static const char* const name[] = {"97.mdb", ".mdb", ".accdb"};
                std::string path = dir + "/jet_append_bench" + (pk ? "_pk" : "") + name[v];
                double secs = run(path, v, rows, pk);
                double size = double(std::filesystem::file_size(path));
                rusage ru{};
                getrusage(RUSAGE_SELF, &ru);
                std::printf(
                    "%s%s: %ld rows in %.3f s (close and sync included): %.0f rows/s, %.1f MB/s, "
                    "file %.1f MB (%.0f bytes), peak RSS %.1f MB; without making the rows: %.0f rows/s\n",
                    path.c_str(), pk ? " (primary key on the first column)" : "", rows, secs,
                    rows / secs, size / secs / 1e6, size / 1e6, size, double(ru.ru_maxrss) / 1024.0,
                    secs > gen ? rows / (secs - gen) : 0.0);
            }
    } catch (const jet::error& e) {
        std::fprintf(stderr, "engine error %d: %s\n", e.number(), e.what());
        return 1;
    }
    return 0;
}

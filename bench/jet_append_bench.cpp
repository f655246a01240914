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
// benchmark's description names for the full million rows. With ZV_TEST_CLOCK
// ("YYYY-MM-DD HH:MM:SS") set, the files' dates are that time, so that two runs (of two
// builds, say) write the same bytes.
#include <sys/resource.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jet/jet_error.h"
#include "jet/jet_writer.h"

namespace {

constexpr uint64_t gamma = 0x9E3779B97F4A7C15ull;

struct splitmix64 {
    uint64_t state = 42;
    uint64_t next() {
        state += gamma;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .";
constexpr double ole_1975_01_01 = 27395.0;

// The fixed clock of ZV_TEST_CLOCK as an OLE date, or none (the system clock).
std::function<double()> fixed_clock() {
    const char* env = std::getenv("ZV_TEST_CLOCK");
    if (!env) return {};
    int y, mo, d, h, mi, s;
    if (std::sscanf(env, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return {};
    // Days from 1899-12-30 (the OLE epoch), counted in the proleptic
    // Gregorian calendar.
    auto days = [](int yy, int mm, int dd) {
        yy -= mm <= 2;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    const double ole = double(days(y, mo, d) - days(1899, 12, 30)) + (h * 3600 + mi * 60 + s) / 86400.0;
    return [ole] { return ole; };
}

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

// The characters of `n` draws after `state`: draw k (from 1) mixes state + k * gamma, of
// which the top six bits pick the character (the mix's last shift by 31 leaves them as they
// are, so it is skipped).
void draw_chars_plain(uint64_t state, char16_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        state += gamma;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        p[k] = alphabet[z >> 58];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same draws eight at a time: the generator is a counter, so the eight states are known
// at once; AVX-512DQ multiplies their 64-bit lanes, and AVX-512BW picks the eight
// characters from the 64 of the alphabet in one permutation.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void draw_chars_avx512(uint64_t state,
                                                                                     char16_t* p,
                                                                                     size_t n) {
    const __m512i step = _mm512_set1_epi64(int64_t(8 * gamma));
    const __m512i m1 = _mm512_set1_epi64(int64_t(0xBF58476D1CE4E5B9ull));
    const __m512i m2 = _mm512_set1_epi64(int64_t(0x94D049BB133111EBull));
    const __m512i low = _mm512_loadu_si512(alphabet);
    const __m512i high = _mm512_loadu_si512(alphabet + 32);
    __m512i st = _mm512_add_epi64(
        _mm512_set1_epi64(int64_t(state)),
        _mm512_mullo_epi64(_mm512_set_epi64(8, 7, 6, 5, 4, 3, 2, 1), _mm512_set1_epi64(int64_t(gamma))));
    for (size_t k = 0; k < n; k += 8) {
        // (The zero-masked forms say the same as the plain ones, without the unset lanes
        // that the compiler's headers leave in those.)
        __m512i z = _mm512_xor_si512(st, _mm512_maskz_srli_epi64(0xFF, st, 30));
        z = _mm512_mullo_epi64(z, m1);
        z = _mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 27));
        z = _mm512_mullo_epi64(z, m2);
        const __m128i top = _mm512_maskz_cvtepi64_epi16(0xFF, _mm512_maskz_srli_epi64(0xFF, z, 58));
        const __m512i c16 = _mm512_permutex2var_epi16(low, _mm512_zextsi128_si512(top), high);
        const __m128i c = _mm512_maskz_extracti32x4_epi32(0xF, c16, 0);
        if (n - k >= 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), c);
        else _mm_mask_storeu_epi16(p + k, __mmask8((1u << (n - k)) - 1), c);
        st = _mm512_add_epi64(st, step);
    }
}

using draw_fn = void (*)(uint64_t, char16_t*, size_t);
const draw_fn draw_chars = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("avx512vl")
                               ? draw_chars_avx512
                               : draw_chars_plain;
#else
constexpr auto draw_chars = draw_chars_plain;
#endif

void text(splitmix64& g, uint64_t span, std::u16string& s) {
    size_t len = 20 + size_t((g.next() >> 1) % span);
    s.resize(len);
    draw_chars(g.state, s.data(), len);
    g.state += len * gamma;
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
    o.clock = fixed_clock();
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
    // The fast generator against the plain one: the same characters for every length.
    {
        std::u16string a(1000, u'\0'), b(1000, u'\0');
        for (size_t n = 0; n <= 1000; n += 7) {
            draw_chars(0x1234567ull * n, a.data(), n);
            draw_chars_plain(0x1234567ull * n, b.data(), n);
            if (a != b) {
                std::fprintf(stderr, "the fast text generator differs from the plain one\n");
                return 1;
            }
        }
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

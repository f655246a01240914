// Damaged dumps through the whole conversion: every dump of a deterministic sample of the
// sample dumps (and fixture dumps of several classic versions) is cut short at many
// offsets and has bytes flipped, and each result is converted by the built tollard into
// an .mdb or .accdb. Every run must end by itself with exit code 0 or 255 (-1), within a
// time bound and under an address-space limit, never by a signal; a run that ends with
// 255 says why; an Access file it leaves must be readable by mdbtools. Each damaged
// dump is also merged (mode 3) into an existing database, whose other table must read
// the same afterwards (mdb-export before and after).
//
// ZV_DAMAGED_ALL=1 takes every sample dump instead of the sample (not for CI).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "fixtures/zv_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned k_timeout_s = 30;
constexpr rlim_t k_address_space = rlim_t(3) << 30;  // 3 GiB

struct run_result {
    bool exited = false;  // ended through exit
    int code = -1;        // its exit code
    int signal = 0;       // the signal that ended it
    bool timed_out = false;
    std::string out;  // standard output and standard error
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program (no shell) with standard input from /dev/null and both outputs into
// one file, bounded in time and address space.
run_result run_bounded(const std::vector<std::string>& args, const std::string& workdir) {
    run_result r;
    const std::string log = workdir + "/run.log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(workdir.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        struct rlimit as = {k_address_space, k_address_space};
        ::setrlimit(RLIMIT_AS, &as);
        struct rlimit core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(k_timeout_s);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!r.timed_out) {
        if (WIFEXITED(status)) {
            r.exited = true;
            r.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
        }
    }
    r.out = slurp(log);
    return r;
}

bool have_mdb_tables() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(dir) + "/mdb-tables").c_str(), X_OK) == 0) return true;
    return false;
}

std::string mdb_tables_path() {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string p = std::string(dir) + "/mdb-tables";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "mdb-tables";
}

// One damaged variant of a dump.
struct variant {
    std::string what;
    std::string bytes;
};

// Cuts at fixed and random offsets, flipped bytes, and runs of 00 or FF bytes (length
// words gone wild), all drawn from a generator seeded by the dump's name.
std::vector<variant> damage(const std::string& name, const std::string& bytes) {
    std::vector<variant> out;
    const size_t n = bytes.size();
    if (n == 0) return out;
    std::seed_seq seed(name.begin(), name.end());
    std::mt19937_64 rng(seed);
    auto below = [&](size_t m) { return m ? static_cast<size_t>(rng() % m) : 0; };

    std::vector<size_t> cuts = {0, 1, 3, 16, 64, 256, 1024, n / 2, n - 1, n > 2 ? n - 2 : 0};
    for (int i = 0; i < 20; ++i) cuts.push_back(below(n));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t c : cuts)
        if (c < n) out.push_back({"cut at " + std::to_string(c), bytes.substr(0, c)});

    for (int i = 0; i < 24; ++i) {
        std::string b = bytes;
        const int flips = 1 + static_cast<int>(below(8));
        std::string what = "flipped";
        for (int k = 0; k < flips; ++k) {
            const size_t at = below(n);
            const uint8_t mask = static_cast<uint8_t>(1 + below(255));
            b[at] = static_cast<char>(static_cast<uint8_t>(b[at]) ^ mask);
            what += " " + std::to_string(at);
        }
        out.push_back({what, b});
    }
    for (int i = 0; i < 6; ++i) {
        std::string b = bytes;
        const size_t at = below(n);
        const size_t len = std::min<size_t>(1 + below(16), n - at);
        const char fill = (i & 1) ? '\xFF' : '\0';
        std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len), fill);
        out.push_back({std::string((i & 1) ? "FF" : "00") + " run at " + std::to_string(at) + "+" +
                           std::to_string(len),
                       b});
    }
    return out;
}

struct dump_case {
    std::string name;  // for the test's name
    std::string path;  // empty: a fixture dump
    std::string fixture_version;
};

std::vector<dump_case> dump_cases() {
    std::vector<dump_case> cases;
    for (const char* v : {"EXPORT:V07.03.04", "EXPORT:V08.01.07", "EXPORT:V10.02.01"}) {
        std::string tag = std::string("fixture_") + v;
        for (char& c : tag)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        cases.push_back({tag, "", v});
    }
    const fs::path dir = fs::path(ZV_TESTDATA) / "oracle-dumps";
    std::error_code ec;
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".dmp") dumps.push_back(e.path());
    std::sort(dumps.begin(), dumps.end());
    const bool all = std::getenv("ZV_DAMAGED_ALL") != nullptr;
    // The sample: every fifth dump of at most 400 KB, each Data Pump dump of at most
    // 400 KB, so that both kinds and many versions are met.
    size_t k = 0;
    for (const fs::path& p : dumps) {
        const auto size = fs::file_size(p, ec);
        const bool pump = p.filename().string().rfind("datapump", 0) == 0;
        bool take = all;
        if (!all && !ec && size <= 400 * 1024) take = pump || (k++ % 5 == 0);
        if (!take) continue;
        std::string tag = p.stem().string();
        for (char& c : tag)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        cases.push_back({tag, p.string(), ""});
    }
    return cases;
}

void PrintTo(const dump_case& c, std::ostream* os) { *os << c.name; }

class DamagedDump : public ::testing::TestWithParam<dump_case> {};

TEST_P(DamagedDump, ConvertsOrFailsCleanly) {
    const dump_case& dc = GetParam();
    if (!dc.path.empty()) ZV_NEED_TESTDATA("oracle-dumps");
    const std::string tollard = std::string(ZV_BINARY_DIR) + "/cmdline/tollard";
    if (::access(tollard.c_str(), X_OK) != 0) GTEST_SKIP() << "tollard is not built: " << tollard;
    const bool check_access = have_mdb_tables();
    const std::string mdb_tables = mdb_tables_path();

    const std::string bytes = dc.path.empty() ? zvfix::make_scott_dump(dc.fixture_version).bytes
                                              : slurp(dc.path);
    ASSERT_FALSE(bytes.empty()) << dc.path;
    const fs::path root = fs::temp_directory_path() /
                          ("zv_damaged_" + std::to_string(::getpid()) + "_" + dc.name);
    fs::remove_all(root);
    fs::create_directories(root);

    // The databases that every variant is merged into: one table no dump holds.
    std::string keep_rows[2];
    for (int k = 0; k < 2 && check_access; ++k) {
        const std::string base = (root / (k ? "base.accdb" : "base.mdb")).string();
        tolltest::write_id_tables_dump((root / "keep.dmp").string(), {{"ZV_KEEP", 7}});
        const run_result made = run_bounded(
            {tollard, "--src=keep.dmp", "--dest=" + base, k ? "--acc_ver=2" : "--acc_ver=1"},
            root.string());
        ASSERT_TRUE(made.exited && made.code == 0) << made.out;
        ASSERT_TRUE(tolltest::run_tool({"mdb-export", base, "ZV_KEEP"}, keep_rows[k]));
    }

    const std::vector<variant> variants = damage(dc.name, bytes);
    int failures = 0;
    for (size_t i = 0; i < variants.size(); ++i) {
        const variant& v = variants[i];
        const fs::path work = root / std::to_string(i);
        fs::create_directories(work);
        spit((work / "dump.dmp").string(), v.bytes);
        const bool accdb = (i % 2) == 1;
        const std::string dest = accdb ? "out.accdb" : "out.mdb";
        const run_result r = run_bounded(
            {tollard, "--src=dump.dmp", "--dest=" + dest, accdb ? "--acc_ver=2" : "--acc_ver=1"},
            work.string());
        bool ok = true;
        auto fail = [&](const std::string& why) {
            ADD_FAILURE() << dc.name << ", " << v.what << ": " << why
                          << "\n  damaged dump kept: " << (work / "dump.dmp") << "\n  output:\n"
                          << r.out.substr(0, 2000);
            ok = false;
        };
        if (r.timed_out) fail("no end within " + std::to_string(k_timeout_s) + " s");
        else if (!r.exited) fail("ended by signal " + std::to_string(r.signal));
        else if (r.code != 0 && r.code != 255) fail("exit code " + std::to_string(r.code));
        else if (r.code == 255 && r.out.find_first_not_of(" \r\n\t") == std::string::npos)
            fail("exit code 255 without a message");
        else if (r.out.find("Internal error") != std::string::npos)
            fail("an internal error for a damaged file");
        if (ok && check_access && fs::exists(work / dest)) {
            const run_result t = run_bounded({mdb_tables, dest}, work.string());
            if (!t.exited || t.code != 0) {
                ADD_FAILURE() << dc.name << ", " << v.what << ": mdb-tables cannot read "
                              << (work / dest) << "\n"
                              << t.out.substr(0, 1000);
                ok = false;
            }
        }
        if (ok && check_access) {
            // Merged into an existing database: whatever the dump does, the other table stays.
            const std::string merged = accdb ? "merge.accdb" : "merge.mdb";
            fs::copy_file(root / (accdb ? "base.accdb" : "base.mdb"), work / merged);
            const run_result m = run_bounded({tollard, "--src=dump.dmp", "--dest=" + merged, "--mode=3",
                                              accdb ? "--acc_ver=2" : "--acc_ver=1"},
                                             work.string());
            std::string rows;
            if (!m.exited || (m.code != 0 && m.code != 255)) {
                ADD_FAILURE() << dc.name << ", " << v.what << ": mode 3 ended badly\n"
                              << m.out.substr(0, 2000);
                ok = false;
            } else if (!tolltest::run_tool({"mdb-export", (work / merged).string(), "ZV_KEEP"}, rows) ||
                       rows != keep_rows[accdb ? 1 : 0]) {
                ADD_FAILURE() << dc.name << ", " << v.what
                              << ": the merged database's other table changed\n"
                              << m.out.substr(0, 2000);
                ok = false;
            }
        }
        if (ok) fs::remove_all(work);
        else if (++failures >= 5) break;  // enough to see the fault
    }
    if (failures == 0) fs::remove_all(root);
}

std::string case_name(const ::testing::TestParamInfo<dump_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sample, DamagedDump, ::testing::ValuesIn(dump_cases()), case_name);

}  // namespace

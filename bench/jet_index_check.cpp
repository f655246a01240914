// Checks every index of Access files: entries in key order, each row found through each
// index by its key, no entry pointing at a deleted row. Exit status 1 when one is not.
#include <cstdio>

#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_index_check.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jet_index_check file.mdb|file.accdb ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            auto db = jet::database::open(argv[i], {});
            auto rep = jet::check_indexes(*db);
            std::printf("%s: %llu indexes, %llu entries, %zu problems, %zu not checked\n", argv[i],
                        static_cast<unsigned long long>(rep.indexes),
                        static_cast<unsigned long long>(rep.entries), rep.problems.size(),
                        rep.skipped.size());
            for (const auto& p : rep.problems) std::printf("  problem: %s\n", p.c_str());
            for (const auto& s : rep.skipped) std::printf("  not checked: %s\n", s.c_str());
            if (!rep.ok()) status = 1;
        } catch (const jet::error& e) {
            std::printf("%s: engine error %d: %s\n", argv[i], e.number(), e.what());
            status = 1;
        }
    }
    return status;
}

// libFuzzer target of the table-list file reader of the command-line program: the input
// is written to a file and read as the list of tables to convert. A list that cannot be
// read may only give a tk_exception.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TK/tk_utils.h"
#include "wizard/kyt_conv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static udb_converter* conv = new udb_converter();
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/tab_file_fuzz_" + std::to_string(::getpid()) +
               ".txt";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        conv->process_tab_file(path);
        for (const std::u16string& name : conv->sel_tables)
            if (name.size() > 254) std::abort();  // a name holds at most 254 bytes
    } catch (const tk_exception&) {
    }
    return 0;
}

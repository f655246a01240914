// libFuzzer target of the value decoders that work on bytes in memory: Oracle NUMBER,
// BINARY_FLOAT/DOUBLE, DATE, TIMESTAMP, INTERVAL, UTF-16 text, the two SDO_GEOMETRY
// images with their WKT text, and dump text in each charset kind. Byte 0 chooses the
// decoder; the rest is its input. Only reported failures are allowed (results, and the
// text decoder's exceptions for text that is invalid in its charset).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "TK/tk_utils.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_scalar.h"
#include "ZVN/zorvane_sdo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zorvane_reader* reader = new zorvane_reader();
    if (size < 1) return 0;
    const uint8_t* b = data + 1;
    const size_t n = size - 1;
    using namespace zvn_scalar;
    switch (data[0] % 10) {
    case 0: {
        ora_number v;
        if (decode_number(b, n, v) == decode_status::ok && v.kind == number_kind::decimal)
            (void)decimal_to_string(v.dec);
        break;
    }
    case 1: {
        ora_decimal d;
        if (parse_decimal_digits(std::string(reinterpret_cast<const char*>(b), n), d))
            (void)decimal_to_string(d);
        break;
    }
    case 2: {
        ora_ieee v;
        (void)decode_ieee754(b, n, v);
        break;
    }
    case 3: {
        ora_datetime v;
        (void)decode_date(b, n, v);
        (void)decode_timestamp(b, n, v);
        break;
    }
    case 4:
        (void)decode_interval(b, n);
        break;
    case 5:
        (void)utf16be_text(b, n);
        (void)utf16le_text(b, n);
        (void)until_nul(b, n);
        break;
    case 6: {
        sdo_geometry g;
        if (zvn_sdo::read_classic_image(b, n, g)) (void)g.to_wkt_str();
        break;
    }
    case 7: {
        // An SDO_ELEM_INFO and an SDO_ORDINATES array split at byte 1 of the input.
        if (n < 1) break;
        const size_t cut = n > 1 ? b[0] % n : 0;
        sdo_geometry g;
        g.gtype = 2000 + (b[0] & 7);
        (void)zvn_sdo::read_num_array(b + 1, cut, g.elem_info);
        (void)zvn_sdo::read_num_array(b + 1 + cut, n - 1 - cut, g.ordinates);
        (void)g.to_wkt_str();
        break;
    }
    case 8: {
        size_t pos = 0;
        double v = 0;
        while (pos < n && zvn_sdo::read_prefixed_number(b, n, pos, v) != zvn_sdo::num_result::damaged) {
        }
        break;
    }
    case 9: {
        if (n < 1) break;
        reader->set_char_sets(static_cast<ora_charset_kind>(b[0] % 3),
                              static_cast<ora_charset_kind>((b[0] / 3) % 3));
        try {
            (void)reader->get_wstring(b + 1, n - 1, (b[0] & 0x80) != 0);
        } catch (const tk_exception&) {
        } catch (const std::exception&) {
        }
        break;
    }
    }
    return 0;
}

// SDO_GEOMETRY values: the collected parts of one geometry, its WKT text, and
// the parsers of the two byte images the dumps hold: the classic export's
// in-row image and the number arrays (SDO_ELEM_INFO, SDO_ORDINATES) that Data
// Pump stores as LOB data. Parsers work on bytes in memory and check every
// index against the bytes they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class sdo_geometry {
public:
    sdo_geometry();
    void clean();

    // The WKT text ("POINT (1.00 2.00)", "LINESTRING (...)", ...), narrow.
    std::string to_wkt_str() const;

    int32_t gtype = 0;              // SDO_GTYPE: 2001 point, 2002 line, 2003 polygon, 2005, 2006
    int32_t srid = 0;               // SDO_SRID, kept but not printed
    std::vector<double> elem_info;  // SDO_ELEM_INFO
    std::vector<double> ordinates;  // SDO_ORDINATES, or the SDO_POINT x, y, z
};

namespace zvn_sdo {

// Reads the classic export image of `n` bytes into `g`. Returns false when
// the image is too short for what its counts announce or holds a number that
// is not an Oracle NUMBER.
bool read_classic_image(const uint8_t* image, size_t n, sdo_geometry& g);

// Parses a Data Pump number-array image into `target` (NULL elements are
// left out). Returns false when an index would leave the bytes; the
// elements read until then stay appended.
bool read_num_array(const uint8_t* b, size_t n, std::vector<double>& target);

// A length-prefixed NUMBER at b[pos] as a double; NULL (0xFF) gives `null`.
enum class num_result { value, null, damaged };
num_result read_prefixed_number(const uint8_t* b, size_t n, size_t& pos, double& out);

}  // namespace zvn_sdo

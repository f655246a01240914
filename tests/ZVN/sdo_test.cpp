// SDO_GEOMETRY: WKT text of each geometry type, the classic in-row image and
// the Data Pump number arrays, including images cut short.
#include <gtest/gtest.h>

#include "common/comma_locale.h"

#include <clocale>
#include <string>
#include <vector>

#include "ZVN/zorvane_sdo.h"
#include "fixtures/row_writer.h"

using bytes = std::vector<uint8_t>;

namespace {

// Checks that a geometry is read correctly from its stored bytes and printed as the right WKT. The
// table test fills an sdo_geometry by hand and tests the printing alone, while the image tests run
// bytes through read_classic_image and then compare fields, text or both. The array test covers
// read_num_array, which gives plain vectors of doubles. Images come from small hand-laid builders
// here and from the fixture writer, and many are also cut short to show that the readers stay
// inside their buffer.
struct wkt_case {
    const char* name;
    int gtype;
    std::vector<double> elem_info;
    std::vector<double> ordinates;
    const char* text;
};

class WktText : public ::testing::TestWithParam<wkt_case> {};

TEST_P(WktText, Prints) {
    const auto& c = GetParam();
    sdo_geometry g;
    g.gtype = c.gtype;
    g.elem_info = c.elem_info;
    g.ordinates = c.ordinates;
    // The comparison covers every space and comma, so any change to the print format shows up
    // here, even where the WKT would mean the same.
    EXPECT_EQ(g.to_wkt_str(), c.text);
}

// Each elem_info triplet is a 1-based offset into the ordinates, an element type and an
// interpretation. In polygon_with_hole the triplet 9, 2003, 3 starts at the ninth ordinate, so (1
// 1) and (2 2) are opposite corners that are written out as a closed ring of five points. In
// compound_line the first triplet announces two parts, and the second part starts at offset 3, so
// both share the point (1 0). With no triplets, a multiline is split into lines of two points.
INSTANTIATE_TEST_SUITE_P(
    Table, WktText,
    ::testing::Values(
        wkt_case{"point", 2001, {}, {1, 2}, "POINT (1.00 2.00)"},
        wkt_case{"line", 2002, {1, 2, 1}, {0, 0, 10, 10}, "LINESTRING (0.00 0.00, 10.00 10.00)"},
        wkt_case{"arc", 2002, {1, 2, 2}, {0, 0, 10, 10}, "CIRCULARSTRING (0.00 0.00, 10.00 10.00)"},
        wkt_case{"rectangle",
                 2003,
                 {1, 1003, 3},
                 {0, 0, 2, 1},
                 "POLYGON ((0.00 0.00,2.00 0.00,2.00 1.00,0.00 1.00,0.00 0.00))"},
        wkt_case{"polygon",
                 2003,
                 {1, 1003, 1},
                 {0, 0, 1, 0, 1, 1, 0, 0},
                 "POLYGON ((0.00 0.00, 1.00 0.00, 1.00 1.00, 0.00 0.00))"},
        wkt_case{"circle",
                 2003,
                 {1, 1003, 4},
                 {15, 145, 10, 150, 20, 150},
                 "CURVEPOLYGON (CIRCULARSTRING (15.00 145.00, 10.00 150.00, 20.00 150.00, 20.00 150.00, "
                 "15.00 145.00))"},
        wkt_case{"multipoint", 2005, {}, {1, 2, 3, 4}, "MULTIPOINT ((1.00 2.00), ( 3.00 4.00))"},
        wkt_case{"multiline",
                 2006,
                 {},
                 {0, 0, 1, 1, 2, 2, 3, 3},
                 "MULTILINESTRING ((0.00 0.00, 1.00 1.00), ( 2.00 2.00, 3.00 3.00))"},
        // Shapes the plain printing would misdescribe: each takes its own WKT form.
        wkt_case{"three_d_point", 3001, {}, {1, 2, 3}, "POINT Z (1.00 2.00 3.00)"},
        wkt_case{"empty_collection", 2004, {}, {}, "GEOMETRYCOLLECTION EMPTY"},
        // Element triplets that describe no shape fall back to the listed printing.
        wkt_case{"unknown_element", 3002, {1, 1e30, 1}, {0, 0, 0, 1, 1, 1}, "POINT(0 0)"},
        wkt_case{"offset_past_the_ordinates", 3002, {7, 2, 1}, {0, 0, 0, 1, 1, 1}, "POINT(0 0)"},
        wkt_case{"three_d_line",
                 3002,
                 {1, 2, 1},
                 {0, 0, 5, 1, 1, 6},
                 "LINESTRING Z (0.00 0.00 5.00, 1.00 1.00 6.00)"},
        wkt_case{"measured_line",
                 3302,
                 {1, 2, 1},
                 {0, 0, 0, 3, 4, 5},
                 "LINESTRING M (0.00 0.00 0.00, 3.00 4.00 5.00)"},
        wkt_case{"polygon_with_hole",
                 2003,
                 {1, 1003, 1, 9, 2003, 3},
                 {0, 0, 4, 0, 4, 4, 0, 0, 1, 1, 2, 2},
                 "POLYGON ((0.00 0.00, 4.00 0.00, 4.00 4.00, 0.00 0.00), "
                 "(1.00 1.00, 2.00 1.00, 2.00 2.00, 1.00 2.00, 1.00 1.00))"},
        wkt_case{
            "arc_polygon",
            2003,
            {1, 1003, 2},
            {0, 0, 1, 1, 2, 0, 1, -1, 0, 0},
            "CURVEPOLYGON (CIRCULARSTRING (0.00 0.00, 1.00 1.00, 2.00 0.00, 1.00 -1.00, 0.00 0.00))"},
        wkt_case{"multiline_of_three_points",
                 2006,
                 {1, 2, 1, 7, 2, 1},
                 {0, 0, 1, 1, 2, 2, 5, 5, 6, 6},
                 "MULTILINESTRING ((0.00 0.00, 1.00 1.00, 2.00 2.00), (5.00 5.00, 6.00 6.00))"},
        wkt_case{"multipolygon",
                 2007,
                 {1, 1003, 1, 7, 1003, 3},
                 {0, 0, 1, 0, 0, 0, 5, 5, 6, 6},
                 "MULTIPOLYGON (((0.00 0.00, 1.00 0.00, 0.00 0.00)), "
                 "((5.00 5.00, 6.00 5.00, 6.00 6.00, 5.00 6.00, 5.00 5.00)))"},
        wkt_case{
            "compound_line",
            2002,
            {1, 4, 2, 1, 2, 1, 3, 2, 2},
            {0, 0, 1, 0, 2, 1, 3, 0},
            "COMPOUNDCURVE ((0.00 0.00, 1.00 0.00), CIRCULARSTRING (1.00 0.00, 2.00 1.00, 3.00 0.00))"},
        wkt_case{"collection",
                 2004,
                 {1, 1, 1, 3, 2, 1},
                 {9, 9, 0, 0, 1, 1},
                 "GEOMETRYCOLLECTION (POINT (9.00 9.00), LINESTRING (0.00 0.00, 1.00 1.00))"},
        wkt_case{
            "solid",
            3008,
            {1, 1007, 1, 1, 1006, 2, 1, 1003, 1, 13, 1003, 1},
            {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1},
            "POLYHEDRALSURFACE Z (((0.00 0.00 0.00, 1.00 0.00 0.00, 1.00 1.00 0.00, 0.00 0.00 0.00)), "
            "((0.00 0.00 1.00, 1.00 1.00 1.00, 1.00 0.00 1.00, 0.00 0.00 1.00)))"},
        // Ordinates are doubles: projected coordinates keep their decimals.
        wkt_case{"projected", 2001, {}, {4512345.67, -0.005}, "POINT (4512345.67 -0.01)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WktText, IgnoresProcessLocale) {
    scoped_comma_locale comma;
    // Without a locale that writes a decimal comma the check would pass and prove nothing, so the
    // test is skipped. In WKT a comma separates points, so 1,50 would change the meaning of the
    // text.
    if (!comma.ok()) GTEST_SKIP() << "cannot build a de_DE.UTF-8 locale here";
    sdo_geometry g;
    g.gtype = 2001;
    g.ordinates = {1.5, 2};
    EXPECT_EQ(g.to_wkt_str(), "POINT (1.50 2.00)");
}

// Each number is a length byte followed by NUMBER bytes: 0x03 announces C2 15 02, the pairs 20 and
// 01, so 2001.
bytes point_image() {
    // 7 bytes of object header, the GTYPE 2001, a byte, then x = 1 and y = 2.
    return {0, 0, 0, 0, 0, 0, 0, 0x03, 0xC2, 0x15, 0x02, 0x00, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03};
}

bytes line_image() {
    // The ordinates start at 37 and take 11 bytes, so the image ends exactly with the last of them
    // and any cut loses data.
    bytes b(48, 0x00);
    const bytes gtype{0x03, 0xC2, 0x15, 0x03};
    std::copy(gtype.begin(), gtype.end(), b.begin() + 7);
    // A count of 3, then the numbers 1, 2, 1, each with its length byte. The block takes 10 bytes
    // and ends at offset 30, the t of the gap test below.
    const bytes elems{0x03, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03, 0x02, 0xC1, 0x02};
    std::copy(elems.begin(), elems.end(), b.begin() + 20);
    // A count of 4, then 0, 0, 10, 10. Zero is the single byte 0x80, so its length byte is 1. The
    // count at 37 stands 7 bytes after the end of the element array.
    const bytes ords{0x04, 0x01, 0x80, 0x01, 0x80, 0x02, 0xC1, 0x0B, 0x02, 0xC1, 0x0B};
    std::copy(ords.begin(), ords.end(), b.begin() + 37);
    return b;
}

TEST(ClassicImage, PointAndLine) {
    sdo_geometry g;
    bytes p = point_image();
    ASSERT_TRUE(zvn_sdo::read_classic_image(p.data(), p.size(), g));
    EXPECT_EQ(g.gtype, 2001);
    EXPECT_EQ(g.to_wkt_str(), "POINT (1.00 2.00)");

    bytes l = line_image();
    // g still holds the point from the first read. The exact text shows that its ordinates 1 and 2
    // do not linger in front of the line's.
    ASSERT_TRUE(zvn_sdo::read_classic_image(l.data(), l.size(), g));
    EXPECT_EQ(g.gtype, 2002);
    EXPECT_EQ(g.elem_info, (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(g.to_wkt_str(), "LINESTRING (0.00 0.00, 10.00 10.00)");
}

TEST(ClassicImage, LongerGapBeforeOrdinatesWhenMarked) {
    bytes l = line_image();
    l[33] = 0xFE;  // t + 3: the ordinate count then stands at t + 11
    bytes b(l.begin(), l.begin() + 37);
    // Four more bytes move the ordinate count from 37 to 41, which is 30 + 11. The mark at 33 lies
    // before the insertion and keeps its place.
    b.insert(b.end(), {0, 0, 0, 0});
    b.insert(b.end(), l.begin() + 37, l.end());
    sdo_geometry g;
    ASSERT_TRUE(zvn_sdo::read_classic_image(b.data(), b.size(), g));
    EXPECT_EQ(g.to_wkt_str(), "LINESTRING (0.00 0.00, 10.00 10.00)");
}

TEST(ClassicImage, EveryCutIsRejectedNotOverread) {
    for (const bytes& full : {point_image(), line_image()}) {
        // The results are dropped, so this loop fails only when a read leaves the buffer, and it
        // takes an ASan build to see that reliably. Length 0 is included.
        for (size_t n = 0; n < full.size(); ++n) {
            bytes cut(full.begin(), full.begin() + n);  // exact-size buffer: ASan sees any overread
            sdo_geometry g;
            (void)zvn_sdo::read_classic_image(cut.data(), cut.size(), g);
        }
    }
    bytes bad = line_image();
    // 240 ordinates are announced with 10 bytes left, so the count has to be checked against the
    // image and not trusted.
    bad[37] = 0xF0;  // an ordinate count far beyond the image
    sdo_geometry g;
    EXPECT_FALSE(zvn_sdo::read_classic_image(bad.data(), bad.size(), g));
}

// Images laid out as Oracle's export writes them: an SRID, SDO_POINT given or
// atomically NULL, arrays of more than 253 elements, NULL members.
TEST(ClassicImage, OracleLayouts) {
    struct image_case {
        const char* name;
        std::string image;
        int gtype;
        std::vector<double> elem_info;
        std::vector<double> ordinates;
    };
    std::vector<std::string> long_line;
    std::vector<double> long_values;
    // The text for the writer and the expected doubles are built in one loop, so they cannot drift
    // apart. 300 elements are enough to pass the 253 limit.
    for (int i = 0; i < 300; ++i) {
        long_line.push_back(std::to_string(i));
        long_values.push_back(i);
    }
    // An SDO_POINT comes back as ordinates with an empty elem_info. Its NULL z is left out, giving
    // two ordinates, and an image whose arrays are both NULL is still read successfully.
    const image_case cases[] = {
        {"polygon_with_srid",
         zvfix::sdo_image("2003", "32774", {}, {"1", "1003", "1"}, {"0", "0", "2", "0", "0", "0"}),
         2003,
         {1, 1003, 1},
         {0, 0, 2, 0, 0, 0}},
        {"point_3d",
         zvfix::sdo_image("3001", "8307", {"1.5", "-2", "3"}, {}, {}, false),
         3001,
         {},
         {1.5, -2, 3}},
        {"point_z_null", zvfix::sdo_image("2001", "", {"1", "2", ""}, {}, {}, false), 2001, {}, {1, 2}},
        {"long_arrays",
         zvfix::sdo_image("2002", "", {}, {"1", "2", "1"}, long_line),
         2002,
         {1, 2, 1},
         long_values},
        {"null_arrays", zvfix::sdo_image("2002", "", {}, {}, {}, false), 2002, {}, {}},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes b(c.image.begin(), c.image.end());
        sdo_geometry g;
        ASSERT_TRUE(zvn_sdo::read_classic_image(b.data(), b.size(), g));
        EXPECT_EQ(g.gtype, c.gtype);
        EXPECT_EQ(g.elem_info, c.elem_info);
        EXPECT_EQ(g.ordinates, c.ordinates);
        // Cut anywhere, the image is refused or read inside its bytes (ASan sees an overread).
        for (size_t n = 0; n < b.size(); n += (n < 64 ? 1 : 97)) {
            // Every length below 64 is tried, which covers the header and the first counts; beyond
            // that steps of 97 keep the long image quick.
            bytes cut(b.begin(), b.begin() + n);
            sdo_geometry h;
            (void)zvn_sdo::read_classic_image(cut.data(), cut.size(), h);
        }
    }
    // A NULL ordinate keeps the places of those after it.
    const std::string m = zvfix::sdo_image("3302", "", {}, {"1", "2", "1"},
                                           {"0", "0", "", "3", "4", "5"});
    sdo_geometry g;
    ASSERT_TRUE(zvn_sdo::read_classic_image(reinterpret_cast<const uint8_t*>(m.data()), m.size(), g));
    // The third ordinate is NULL and prints as NaN. Were it dropped, the 3 would slide into the
    // measure of the first point and every later value would be misplaced.
    EXPECT_EQ(g.to_wkt_str(), "LINESTRING M (0.00 0.00 NaN, 3.00 4.00 5.00)");
    const std::string p = zvfix::sdo_image("3001", "8307", {"1.5", "-2", "3"}, {}, {}, false);
    // g is reused after a measured line, so the point text also shows that nothing of the line is
    // left.
    ASSERT_TRUE(zvn_sdo::read_classic_image(reinterpret_cast<const uint8_t*>(p.data()), p.size(), g));
    EXPECT_EQ(g.to_wkt_str(), "POINT Z (1.50 -2.00 3.00)");
}

TEST(NumArray, ElemInfoAndOrdinates) {
    // The layout is four leading bytes, a count, then numbers with their length bytes; the count
    // and numbers are packed as in the classic image.
    const bytes elems{0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0xC1,
                      0x02, 0x02, 0xC1, 0x03, 0x02, 0xC1, 0x02};
    const bytes ords{0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x80, 0x01,
                     0x80, 0x02, 0xC1, 0x0B, 0x02, 0xC1, 0x0B};
    std::vector<double> v;
    ASSERT_TRUE(zvn_sdo::read_num_array(elems.data(), elems.size(), v));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 1}));
    // Emptied so that the next comparison sees one array only, whether the reader appends or
    // replaces.
    v.clear();
    ASSERT_TRUE(zvn_sdo::read_num_array(ords.data(), ords.size(), v));
    EXPECT_EQ(v, (std::vector<double>{0, 0, 10, 10}));

    // The count is 2, but 0xFF marks a NULL, which is left out here, so the result can be shorter
    // than the count. The classic image instead keeps the place of a NULL ordinate.
    const bytes with_null{0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x02, 0xC1, 0x02};
    v.clear();
    ASSERT_TRUE(zvn_sdo::read_num_array(with_null.data(), with_null.size(), v));
    EXPECT_EQ(v, (std::vector<double>{1}));

    // Stricter than the cuts of the classic image: each shortened array must be refused, from the
    // empty one to the one that lacks only the last byte of its last number.
    for (size_t n = 0; n < ords.size(); ++n) {
        bytes cut(ords.begin(), ords.begin() + n);
        std::vector<double> w;
        EXPECT_FALSE(zvn_sdo::read_num_array(cut.data(), cut.size(), w)) << n;
    }
}

}  // namespace

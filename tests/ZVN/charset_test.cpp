// Character-set tables and the decoding of big-endian UTF-16 dump text.
#include <gtest/gtest.h>

#include <map>

#include "ZVN/zorvane_charset.h"

namespace {

TEST(CharsetTables, ExactlyTheFortyThreeIdsReachACodePage) {
    zorvane_cp_tables t;
    t.init();
    EXPECT_EQ(t.ora_cp_table.size(), 233u);  // no id twice
    EXPECT_EQ(t.ms_cp_table.size(), 138u);   // euc-jp and iso-2022-jp repeat
    const std::map<int, int> expected = {
        {1, 20127},  {31, 28591},  {32, 28592},  {33, 28593},  {34, 28594},  {35, 28595},  {36, 28596},
        {37, 28597}, {38, 38598},  {39, 28599},  {41, 874},    {45, 1258},   {46, 28605},  {47, 28603},
        {51, 21866}, {152, 866},   {170, 1250},  {171, 1251},  {174, 1253},  {175, 1255},  {177, 1254},
        {178, 1252}, {179, 1257},  {182, 20277}, {196, 20866}, {351, 10000}, {352, 10000}, {558, 720},
        {560, 1256}, {829, 20932}, {830, 20932}, {831, 20932}, {832, 932},   {834, 932},   {837, 20932},
        {838, 932},  {840, 51949}, {846, 51949}, {854, 54936}, {865, 950},   {867, 950},   {871, 65001},
        {873, 65001}};
    std::map<int, int> got;
    for (int id = 0; id < 65536; ++id)
        if (uint16_t cp = t.get_code_page(static_cast<uint16_t>(id))) got[id] = cp;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(t.get_code_page(2000), 0);  // "utf-16be" is not in the second table
    EXPECT_EQ(t.get_code_page(4), 0);     // "cp437" against "ibm437"
    EXPECT_EQ(t.get_code_page(850), 0);   // "gbk" is absent
}

TEST(CharsetTables, FirstRowOfARepeatedNameWins) {
    zorvane_cp_tables t;
    t.init();
    EXPECT_EQ(t.ms_cp_table.at("euc-jp"), 20932);
    EXPECT_EQ(t.ms_cp_table.at("iso-2022-jp"), 50220);
}

TEST(Utf16Be, DecodesUnitsAndSkipsChunkHeaders) {
    const unsigned char ab[] = {0x00, 0x41, 0x00, 0x42};
    EXPECT_EQ(utf16be_to_wstring(ab, 4, false), u"AB");
    const unsigned char odd[] = {0x00, 0x41, 0x00};
    EXPECT_EQ(utf16be_to_wstring(odd, 3, false), u"A");
    // A 5-byte chunk header at the block start is passed over.
    const unsigned char hdr[] = {0x06, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42};
    EXPECT_EQ(utf16be_to_wstring(hdr, sizeof hdr, true), u"AB");
    EXPECT_EQ(utf16be_to_wstring(hdr, sizeof hdr, false).size(), 4u);
    // A header cut short at the end reads nothing past the bytes.
    const unsigned char cut[] = {0x06, 0x01};
    EXPECT_EQ(utf16be_to_wstring(cut, 2, true), std::u16string(1, char16_t(0x0601)));
    EXPECT_EQ(utf16be_to_wstring(nullptr, 4, true), u"");
}

TEST(BackMapping, UnitsStandForBytes) {
    unsigned char b = 0;
    EXPECT_TRUE(zorvane_unit_to_byte(0x221A, b));
    EXPECT_EQ(b, 0xC3);
    EXPECT_TRUE(zorvane_unit_to_byte(0x20AC, b));
    EXPECT_EQ(b, 0x80);
    EXPECT_TRUE(zorvane_unit_to_byte(0x00A9, b));
    EXPECT_EQ(b, 0xA9);
    EXPECT_FALSE(zorvane_unit_to_byte(0x0416, b));  // Cyrillic Zhe: real UTF-16 text
}

}  // namespace

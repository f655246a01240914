// Character-set tables and UTF-16 decoding of dump text (see zorvane_charset.h).
#include "ZVN/zorvane_charset.h"

#include "ZVN/zorvane_base.h"

namespace {

// One side of a two-step lookup that is joined by name: this table turns an id into a name, and
// ms_cp_row turns that name into a number. Id 873 gives "utf-8", which gives 65001. A new charset
// therefore needs a row here and, to get a code page, a row with the same name in the second
// table.
struct ora_cp_row {
    // Converted to uint32_t as the map key, while get_code_page takes a uint16_t, so a row with an
    // id above 65535 could not be found. The largest id here is 2000.
    int32_t id;
    // Compared as it is with the names of k_ms_cp_rows, with no case folding or alias step, so the
    // spelling must agree to the letter.
    const char* name;
};
// Row order matters for repeated names: "euc-jp" stands at 20932 and again at 51932, and since the
// first is kept, ids 829, 830, 831 and 837 give 20932. Sorting the rows differently could change
// results.
struct ms_cp_row {
    const char* name;
    // Must stay within 0 to 65535, because get_code_page narrows it to uint16_t. The largest
    // value, 65001, fits.
    int32_t code_page;
};

// Oracle charset id -> encoding name, in the order the first row of an id wins.
// clang-format off
const ora_cp_row k_ora_cp_rows[] = {
    {2000, "utf-16be"}, {873, "utf-8"}, {558, "dos-720"}, {320, "cp420"}, {70, "cp420"},
    {36, "iso-8859-6"}, {560, "windows-1256"}, {47, "iso-8859-13"}, {179, "windows-1257"},
    {197, "cp775"}, {390, "cp863"}, {48, "iso-8859-14"}, {35, "iso-8859-5"}, {196, "koi8-r"},
    {51, "koi8-u"}, {171, "windows-1251"}, {11, "din_66003"}, {207, "din_66003"},
    {189, "cp01141"}, {180, "cp273"}, {204, "ns_4551-1"}, {198, "cp01142"}, {182, "ibm277"},
    {14, "es"}, {184, "cp870"}, {301, "cp870"}, {316, "cp870"}, {32, "iso-8859-2"},
    {170, "windows-1250"}, {150, "cp852"}, {327, "cp423"}, {37, "iso-8859-7"},
    {174, "windows-1253"}, {386, "cp851"}, {385, "cp869"}, {12, "nf_z_62-010_(1973)"},
    {208, "cp01147"}, {186, "cp297"}, {17, "it"}, {206, "it"}, {200, "cp01144"}, {181, "cp280"},
    {161, "cp861"}, {92, "cp424"}, {315, "cp424"}, {38, "iso-8859-8-i"}, {175, "windows-1255"},
    {154, "cp862"}, {830, "euc-jp"}, {837, "euc-jp"}, {831, "euc-jp"}, {832, "shift_jis"},
    {838, "shift_jis"}, {834, "shift_jis"}, {829, "euc-jp"}, {840, "euc-kr"}, {846, "euc-kr"},
    {205, "ns_4551-1"}, {190, "cp865"}, {40, "iso-8859-10"}, {34, "iso-8859-4"}, {155, "cp855"},
    {152, "cp866"}, {203, "sen_850200_c"}, {199, "cp01143"}, {183, "cp278"}, {33, "iso-8859-3"},
    {15, "sen_850200_b"}, {41, "tis-620"}, {93, "cp1026"}, {312, "cp1026"},
    {177, "windows-1254"}, {156, "cp857"}, {1, "us-ascii"}, {4, "cp437"}, {871, "utf-8"},
    {45, "windows-1258"}, {2, "dec-mcs"}, {96, "ibm1047"}, {100, "ibm1047"}, {7, "cp01140"},
    {97, "cp01140"}, {98, "cp01145"}, {9, "cp01146"}, {27, "cp01148"}, {99, "cp01148"},
    {95, "cp284"}, {8, "cp285"}, {5, "cp037"}, {90, "cp037"}, {6, "cp500"}, {91, "cp500"},
    {94, "cp871"}, {101, "cp00924"}, {31, "iso-8859-1"}, {46, "iso-8859-15"},
    {39, "iso-8859-9"}, {351, "macintosh"}, {352, "macintosh"}, {178, "windows-1252"},
    {251, "dec-mcs"}, {10, "cp850"}, {28, "cp00858"}, {160, "cp860"}, {261, "hp-roman8"},
    {20, "jus_i.b1.002"}, {850, "gbk"}, {852, "gbk"}, {854, "gb18030"}, {865, "big5"},
    {868, "big5-hkscs"}, {992, "big5-hkscs"}, {867, "big5"}, {557, ""}, {507, ""}, {508, ""},
    {559, ""}, {509, ""}, {565, ""}, {566, ""}, {567, ""}, {61, ""}, {500, ""}, {514, ""},
    {556, ""}, {506, ""}, {554, ""}, {504, ""}, {561, ""}, {511, ""}, {563, ""}, {555, ""},
    {505, ""}, {72, ""}, {52, ""}, {173, ""}, {140, ""}, {191, ""}, {194, ""}, {314, ""},
    {43, ""}, {233, ""}, {19, ""}, {235, ""}, {185, ""}, {322, ""}, {323, ""}, {317, ""},
    {188, ""}, {325, ""}, {326, ""}, {49, ""}, {158, ""}, {159, ""}, {222, ""}, {225, ""},
    {202, ""}, {224, ""}, {232, ""}, {262, ""}, {162, ""}, {263, ""}, {163, ""}, {110, ""},
    {113, ""}, {81, ""}, {381, ""}, {324, ""}, {211, ""}, {266, ""}, {166, ""}, {380, ""},
    {382, ""}, {172, ""}, {201, ""}, {223, ""}, {401, ""}, {368, ""}, {25, ""}, {265, ""},
    {165, ""}, {23, ""}, {187, ""}, {267, ""}, {167, ""}, {833, ""}, {835, ""}, {836, ""},
    {842, ""}, {845, ""}, {590, ""}, {114, ""}, {176, ""}, {383, ""}, {384, ""}, {192, ""},
    {193, ""}, {195, ""}, {16, ""}, {18, ""}, {153, ""}, {13, ""}, {226, ""}, {21, ""},
    {353, ""}, {354, ""}, {42, ""}, {319, ""}, {22, ""}, {82, ""}, {264, ""}, {164, ""},
    {221, ""}, {277, ""}, {872, ""}, {44, ""}, {231, ""}, {230, ""}, {239, ""}, {241, ""},
    {210, ""}, {3, ""}, {278, ""}, {279, ""}, {50, ""}, {853, ""}, {851, ""}, {866, ""},
    {864, ""}, {862, ""}, {860, ""}, {861, ""}, {863, ""},
};
// clang-format on

// Encoding name -> Windows code page; a repeated name keeps its first row.
// clang-format off
const ms_cp_row k_ms_cp_rows[] = {
    {"ibm037", 37}, {"ibm437", 437}, {"ibm500", 500}, {"asmo-708", 708}, {"dos-720", 720},
    {"ibm737", 737}, {"ibm775", 775}, {"ibm850", 850}, {"ibm852", 852}, {"ibm855", 855},
    {"ibm857", 857}, {"ibm00858", 858}, {"ibm860", 860}, {"ibm861", 861}, {"dos-862", 862},
    {"ibm863", 863}, {"ibm864", 864}, {"ibm865", 865}, {"cp866", 866}, {"ibm869", 869},
    {"ibm870", 870}, {"tis-620", 874}, {"cp875", 875}, {"shift_jis", 932}, {"gb2312", 936},
    {"ks_c_5601-1987", 949}, {"big5", 950}, {"ibm1026", 1026}, {"ibm01047", 1047},
    {"ibm01140", 1140}, {"ibm01141", 1141}, {"ibm01142", 1142}, {"ibm01143", 1143},
    {"ibm01144", 1144}, {"ibm01145", 1145}, {"ibm01146", 1146}, {"ibm01147", 1147},
    {"ibm01148", 1148}, {"ibm01149", 1149}, {"utf-16", 1200}, {"unicodefffe", 1201},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258}, {"johab", 1361},
    {"macintosh", 10000}, {"x-mac-japanese", 10001}, {"x-mac-chinesetrad", 10002},
    {"x-mac-korean", 10003}, {"x-mac-arabic", 10004}, {"x-mac-hebrew", 10005},
    {"x-mac-greek", 10006}, {"x-mac-cyrillic", 10007}, {"x-mac-chinesesimp", 10008},
    {"x-mac-romanian", 10010}, {"x-mac-ukrainian", 10017}, {"x-mac-thai", 10021},
    {"x-mac-ce", 10029}, {"x-mac-icelandic", 10079}, {"x-mac-turkish", 10081},
    {"x-mac-croatian", 10082}, {"utf-32", 12000}, {"utf-32be", 12001}, {"x-chinese-cns", 20000},
    {"x-cp20001", 20001}, {"x-chinese-eten", 20002}, {"x-cp20003", 20003}, {"x-cp20004", 20004},
    {"x-cp20005", 20005}, {"x-ia5", 20105}, {"x-ia5-german", 20106}, {"x-ia5-swedish", 20107},
    {"x-ia5-norwegian", 20108}, {"us-ascii", 20127}, {"x-cp20261", 20261}, {"x-cp20269", 20269},
    {"ibm273", 20273}, {"ibm277", 20277}, {"ibm278", 20278}, {"ibm280", 20280},
    {"ibm284", 20284}, {"ibm285", 20285}, {"ibm290", 20290}, {"ibm297", 20297},
    {"ibm420", 20420}, {"ibm423", 20423}, {"ibm424", 20424}, {"x-ebcdic-koreanextended", 20833},
    {"ibm-thai", 20838}, {"koi8-r", 20866}, {"ibm871", 20871}, {"ibm880", 20880},
    {"ibm905", 20905}, {"ibm00924", 20924}, {"euc-jp", 20932}, {"x-cp20936", 20936},
    {"x-cp20949", 20949}, {"cp1025", 21025}, {"koi8-u", 21866}, {"iso-8859-1", 28591},
    {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594}, {"iso-8859-5", 28595},
    {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598}, {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"x-europa", 29001},
    {"iso-8859-8-i", 38598}, {"iso-2022-jp", 50220}, {"csiso2022jp", 50221},
    {"iso-2022-jp", 50222}, {"iso-2022-kr", 50225}, {"x-cp50227", 50227}, {"euc-jp", 51932},
    {"euc-cn", 51936}, {"euc-kr", 51949}, {"hz-gb-2312", 52936}, {"gb18030", 54936},
    {"x-iscii-de", 57002}, {"x-iscii-be", 57003}, {"x-iscii-ta", 57004}, {"x-iscii-te", 57005},
    {"x-iscii-as", 57006}, {"x-iscii-or", 57007}, {"x-iscii-ka", 57008}, {"x-iscii-ma", 57009},
    {"x-iscii-gu", 57010}, {"x-iscii-pa", 57011}, {"utf-7", 65000}, {"utf-8", 65001},
};
// clang-format on

// Units that stand for bytes 0x80-0xFF of UTF-8 text widened through Windows-1252 or
// Macintosh Roman.
struct back_row {
    // Every unit listed is above 0xFF, so no row hides a unit that zorvane_unit_to_byte would pass
    // through as its own low byte. A unit can have one row only, since the search stops at the
    // first match; 0x2013 is listed with its Windows-1252 byte 0x96.
    char16_t unit;
    unsigned char byte;
};
// clang-format off
const back_row k_back_rows[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x017D, 0x8E},
    {0x017E, 0x9E}, {0x2013, 0x96}, {0x201A, 0x82}, {0x201D, 0x94}, {0x201E, 0x84},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
    {0x0131, 0xF5}, {0x02C7, 0xFF}, {0x02D8, 0xF9}, {0x02D9, 0xFA}, {0x02DA, 0xFB},
    {0x02DB, 0xFE}, {0x02DD, 0xFD}, {0x03A9, 0xBD}, {0x03C0, 0xB9}, {0x2044, 0xDA},
    {0x2202, 0xB6}, {0x2206, 0xC6}, {0x220F, 0xB8}, {0x2211, 0xB7}, {0x221A, 0xC3},
    {0x221E, 0xB0}, {0x222B, 0xBA}, {0x2248, 0xC5}, {0x2260, 0xAD}, {0x2264, 0xB2},
    {0x2265, 0xB3}, {0x25CA, 0xD7}, {0xF8FF, 0xF0}, {0xFB01, 0xDE}, {0xFB02, 0xDF},
};
// clang-format on

}  // namespace

// Must run before get_code_page can find anything.
void zorvane_cp_tables::init() {
    ZVN_TRACE(2, "zorvane_reader::init_cp_tables");
    for (const ora_cp_row& r : k_ora_cp_rows) {
        ZVN_TRACE(1, "Loading Oracle cp %d->[%s]", r.id, r.name);
        // emplace leaves an existing key alone, which is what makes the first row win; assigning
        // through operator[] would let the last one win. It also means that a second init without
        // clear adds nothing.
        ora_cp_table.emplace(static_cast<uint32_t>(r.id), r.name);
    }
    for (const ms_cp_row& r : k_ms_cp_rows) {
        ZVN_TRACE(1, "Loading MS cp [%s]->%d", r.name, r.code_page);
        // The same rule for names: "iso-2022-jp" keeps 50220, and the later row with 50222 has no
        // effect.
        ms_cp_table.emplace(r.name, r.code_page);
    }
}

// Both maps are emptied together because a lookup needs the two of them; afterwards each id gives
// 0 until init runs again.
void zorvane_cp_tables::clear() {
    ora_cp_table.clear();
    ms_cp_table.clear();
}

// A result of 0 means that no code page is known, either because the id has no row or because its
// name has none in the second table. Id 11, for example, is found as "din_66003", but no code page
// row bears that name. Callers can tell the two cases apart only in the trace.
uint16_t zorvane_cp_tables::get_code_page(uint16_t id) const {
    ZVN_TRACE(1, "zorvane_reader::get_code_page(%d)", static_cast<int>(id));
    auto o = ora_cp_table.find(id);
    if (o == ora_cp_table.end()) {
        ZVN_TRACE(1, "%d not found in ora_cp_table", static_cast<int>(id));
        return 0;
    }
    ZVN_TRACE(1, "Found ora_cp=%s", o->second.c_str());
    auto m = ms_cp_table.find(o->second);
    if (m == ms_cp_table.end()) {
        ZVN_TRACE(1, "%s not found in ms_cp_table", o->second.c_str());
        return 0;
    }
    ZVN_TRACE(1, "i_ms->second=%d", m->second);
    return static_cast<uint16_t>(m->second);
}

// Pairs of bytes become units with the high byte first, so 04 10 gives 0x0410. Surrogates are
// copied without checking, an odd last byte is dropped, and a null pointer gives an empty string.
// With skip set, blocks of 8132 bytes are counted from b itself, so b must point at the start of a
// block for their headers to be recognised.
std::u16string utf16be_to_wstring(const unsigned char* b, std::size_t n, bool skip) {
    std::u16string out;
    if (!b) return out;
    out.reserve(n / 2);
    std::size_t p = 0;
    // Written as p + 1 < n because n - 1 would wrap around for n equal to 0.
    while (p + 1 < n) {
        if (skip) {
            const std::size_t rem = p % 8132;
            const std::size_t block = p - rem;
            // A remainder of 1 is accepted because skipping 5 bytes makes the positions odd: they
            // run 5, 7 and so on to 8131, then 8133, which is one byte into the block at 8132. The
            // bound on block + 2 keeps the three-byte test inside the buffer. A block that does
            // not begin with 06 01 FE is decoded from its first byte.
            if ((rem == 0 || rem == 1) && block + 2 < n && b[block] == 0x06 && b[block + 1] == 0x01 &&
                b[block + 2] == 0xFE) {
                // Set from the block start, not from p, so that both remainders land on the same
                // byte: 8132 and 8133 each lead to 8137.
                p = block + 5;
                // The loop condition was tested for the old p, so the moved position needs its own
                // check before two bytes are read.
                if (p + 1 >= n) break;
            }
        }
        out.push_back(static_cast<char16_t>((b[p] << 8) | b[p + 1]));
        p += 2;
    }
    return out;
}

// Returns whether the unit stands for a single byte. The table is searched first, so 0x20AC gives
// 0x80; a unit up to 0xFF that is not listed gives itself, as 0x00E9 gives 0xE9. The mapping
// cannot be reversed, since 0x0131 and 0x00F5 both give 0xF5.
bool zorvane_unit_to_byte(char16_t unit, unsigned char& byte) {
    for (const back_row& r : k_back_rows) {
        if (r.unit == unit) {
            byte = r.byte;
            return true;
        }
    }
    // The byte is written even when the result is false: 0x0410 leaves 0x10 there, so a caller
    // must test the result before using it.
    byte = static_cast<unsigned char>(unit & 0xFF);
    return unit <= 0xFF;
}

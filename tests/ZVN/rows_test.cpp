// Row decoders: the factory, the value dispatch, the classic row's length words,
// LONG/LONG RAW/LOB chunk forms per version, the column-description blocks, and
// damaged rows (every cut of a row fails the record with a level-0 error).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OLE/ole_var.h"
#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_rowval.h"
#include "ZVN/zorvane_scalar.h"
#include "ZVN/zorvane_types.h"
#include "fixtures/row_writer.h"
#include "fixtures/zv_fixtures.h"

using zvfix::dump_writer;

namespace {

// A schema of dump columns.
struct test_schema {
    // Owns the columns, while schema holds plain pointers to them. Each column is allocated on its
    // own, so those pointers and the references returned by add() stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<t_orcale_ftd>> cols;
    udb_schema schema;

    // A charset other than 0 matters for the CLOB columns; the other tests leave it out.
    t_orcale_ftd& add(const std::u16string& name, int32_t ora, VARTYPE vt, int32_t size = 0,
                      uint16_t charset = 0) {
        cols.push_back(std::make_unique<t_orcale_ftd>(size, ora, name, vt, false));
        cols.back()->charset_id = charset;
        schema.push_back(cols.back().get());
        return *cols.back();
    }
    // In schema order, for the usual case that the INSERT statement names the columns as the table
    // does.
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> n;
        for (const auto& c : cols) n.push_back(c->name);
        return n;
    }
};

// The dump reader holds the character sets that text decoding uses.
class RowTest : public ::testing::Test {
protected:
    // No decoder is given this reader, yet it has to exist during the test: it is built only to
    // put the character sets in place. The kinds are ANSI and UTF-16, with code page 1252 for the
    // ANSI bytes.
    void SetUp() override {
        reader = std::make_unique<zorvane_reader>();
        reader->set_char_sets(ora_cs_ansi, ora_cs_utf16);
        zorvane_reader::set_ansi_char_set(1252);
    }
    // The code page is static, so without this reset it would leak into tests that run later.
    void TearDown() override { zorvane_reader::set_ansi_char_set(0); }

    // The stream over the bytes; rows start behind one leading byte (position 0 is
    // never a row).
    static std::istringstream stream_of(const std::string& bytes) {
        // Because of the extra byte, every stream position in these tests is one more than the
        // offset in the bytes passed in. That is where the + 1 and - 1 next to tellg() come from.
        std::istringstream s(std::string(1, '\x01') + bytes);
        s.seekg(1);
        return s;
    }

    std::unique_ptr<zorvane_reader> reader;
};

std::string hex(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Values of a record as texts ("<null>" for an empty value).
std::vector<std::string> texts(const udb_record& r) {
    std::vector<std::string> out;
    // An empty value and an empty string both give "" from to_string(), so the type is asked
    // first. "<missing>" marks a record slot with no field object, which no expected list
    // contains.
    for (udb_field* f : r)
        out.push_back(f == nullptr                ? "<missing>"
                      : f->get_type() == VT_EMPTY ? "<null>"
                                                  : f->to_string());
    return out;
}

using texts_t = std::vector<std::string>;

// ---- factory --------------------------------------------------------------------------

TEST(Factory, KindsGiveTheirDecoders) {
    struct kind_case {
        int kind;
        int version;  // 7, 8, 9, 10 or 1 (pump)
        uint16_t flag;
        bool swapped;
    };
    // Kinds 1 and 2 give the pump decoder and 7, 8 and 9 their own version. Every other number
    // listed, also 0, 3 and the negative one, falls back to the version-10 decoder. Only version 9
    // reports its UTF-8 LOBs as not swapped.
    const kind_case cases[] = {{1, 1, 1, true},   {2, 1, 1, true},   {7, 7, 1, true},
                               {8, 8, 0, true},   {9, 9, 0, false},  {10, 10, 0, true},
                               {11, 10, 0, true}, {12, 10, 0, true}, {19, 10, 0, true},
                               {0, 10, 0, true},  {3, 10, 0, true},  {-4, 10, 0, true}};
    // The factory returns a new object that the caller has to delete, hence the unique_ptr.
    for (const auto& c : cases) {
        std::unique_ptr<zorvane_reader_th> th(
            zorvane_reader_th_factory::create_token_handler(5, c.kind, ""));
        ASSERT_TRUE(th) << c.kind;
        EXPECT_EQ(th->m_skip_blob_flag, c.flag) << c.kind;
        EXPECT_EQ(th->is_utf8_lob_swapped(), c.swapped) << c.kind;
        EXPECT_TRUE(th->has_blob_separator());
        switch (c.version) {
        case 1: {
            auto* p = dynamic_cast<zorvane_pump_reader_th*>(th.get());
            ASSERT_TRUE(p) << c.kind;
            EXPECT_EQ(p->ui_version, 5u);
            // The flag starts at 1 for the pump and the version-7 decoder. The init call clears it
            // for the pump only; version 7 keeps 1.
            th->init_skip_blob_flag();
            EXPECT_EQ(th->m_skip_blob_flag, 0);
            break;
        }
        case 7:
            EXPECT_TRUE(dynamic_cast<zorvane_reader_th_7*>(th.get()));
            th->init_skip_blob_flag();
            EXPECT_EQ(th->m_skip_blob_flag, 1);
            break;
        case 8:
            EXPECT_TRUE(dynamic_cast<zorvane_reader_th_8*>(th.get()));
            // A successful cast alone does not rule out a class derived from the one asked for.
            // The cast that must fail shows that the object is not of the next version.
            EXPECT_FALSE(dynamic_cast<zorvane_reader_th_9*>(th.get()));
            break;
        case 9:
            EXPECT_TRUE(dynamic_cast<zorvane_reader_th_9*>(th.get()));
            EXPECT_FALSE(dynamic_cast<zorvane_reader_th_10*>(th.get()));
            break;
        default:
            EXPECT_TRUE(dynamic_cast<zorvane_reader_th_10*>(th.get())) << c.kind;
            EXPECT_FALSE(dynamic_cast<zorvane_pump_reader_th*>(th.get()));
        }
    }
}

// The parts come from the header text, not from the kind: with an empty header even the major
// number is 0, although kind 8 was asked for. The column-block cases for 8.0.5 and 8.0.6 depend on
// these numbers.
TEST(Factory, Version8ReadsTheNumbersOfItsHeader) {
    std::unique_ptr<zorvane_reader_th> a(
        zorvane_reader_th_factory::create_token_handler(0, 8, "EXPORT:V08.00.05"));
    auto* v8 = dynamic_cast<zorvane_reader_th_8*>(a.get());
    ASSERT_TRUE(v8);
    EXPECT_EQ(v8->m_major, 8);
    EXPECT_EQ(v8->m_minor, 0);
    EXPECT_EQ(v8->m_patch, 5);
    std::unique_ptr<zorvane_reader_th> b(zorvane_reader_th_factory::create_token_handler(0, 8, ""));
    v8 = dynamic_cast<zorvane_reader_th_8*>(b.get());
    ASSERT_TRUE(v8);
    EXPECT_EQ(v8->m_major, 0);
    EXPECT_EQ(v8->m_minor, 0);
    EXPECT_EQ(v8->m_patch, 0);
}

// ---- value dispatch -------------------------------------------------------------------

struct value_case {
    const char* name;
    VARTYPE vt;
    int32_t ora;
    std::string bytes;
    // Can differ from vt: a zero comes back as VT_I4 even when VT_R8 was asked for, and skipped
    // bytes come back as VT_EMPTY.
    VARTYPE type;      // expected value type
    std::string text;  // expected to_string()
};

class ValueDispatch : public RowTest, public ::testing::WithParamInterface<value_case> {
protected:
    zvn_rowval::date_note note_ignored = zvn_rowval::date_note::none;
};

// Two values hold the same: the type, the data a VARIANT carries by value (a text by its
// units, an array by its bytes), the 64-bit integers and the parsed date.
void expect_same_value(const ole_variant& a, const ole_variant& b) {
    // The type has to agree before anything else is compared, since it decides which member of the
    // union is meaningful.
    ASSERT_EQ(a.get_type(), b.get_type());
    // These members lie outside the VARIANT and are compared for every type, so a number or date
    // left over from the field's former value is found even under a new type.
    EXPECT_EQ(a.hyper_value, b.hyper_value);
    EXPECT_EQ(a.uhyper_value, b.uhyper_value);
    EXPECT_EQ(a.date_value.type, b.date_value.type);
    EXPECT_EQ(a.date_value.microseconds, b.date_value.microseconds);
    EXPECT_EQ(a.date_value.short_date, b.date_value.short_date);
    EXPECT_EQ(std::memcmp(&a.date_value.src, &b.date_value.src, sizeof a.date_value.src), 0);
    if (a.get_type() == VT_BSTR) {
        EXPECT_EQ(a.to_wstring(), b.to_wstring());
        // The two pointers differ, so a text is compared by its units. The stored length is
        // compared as well, because a reused buffer that was not cut to size could still hold the
        // right characters at its start.
        EXPECT_EQ(SysStringLen(a.src.bstrVal), SysStringLen(b.src.bstrVal));
    } else if (a.is_byte_array()) {
        EXPECT_EQ(a.copy_bytes(), b.copy_bytes());
    } else {
        // Here the whole VARIANT is compared byte by byte, so bytes the type does not use must
        // match those of a fresh value too.
        EXPECT_EQ(std::memcmp(&a.src, &b.src, sizeof a.src), 0);
    }
}

TEST_P(ValueDispatch, DecodesAndLeavesStreamAfterValue) {
    const auto& c = GetParam();
    zorvane_reader_th_10 th;
    // The trailing Z shows that the decoder took exactly the bytes of the value: one byte too few
    // or too many and the get() below returns something else.
    std::istringstream s = stream_of(c.bytes + "Z");
    ole_variant v = th.get_ole_value(c.vt, c.ora, &s, static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(v.get_type(), c.type);
    EXPECT_EQ(v.to_string(), c.text);
    EXPECT_EQ(s.get(), 'Z');

    // Decoded into a field that still holds a row before's value (a longer text, a shorter
    // one, a date, a number, a byte array), the value is the same as a new one.
    std::vector<ole_variant> before;
    before.emplace_back(std::u16string(300, u'x'));
    before.emplace_back(std::u16string(u"ab"));
    before.emplace_back(
        zvn_rowval::from_date(zvn_scalar::date_status::ok, {2001, 2, 3, 4, 5, 6, 7, 8}, note_ignored));
    before.emplace_back(3.25);
    before.emplace_back(std::vector<uint8_t>{1, 2, 3});
    // The loop variable is a reference: each old value is overwritten in place, which is how a
    // reused record meets its next row.
    for (ole_variant& field : before) {
        std::istringstream again = stream_of(c.bytes + "Z");
        // The second argument is the end of the data: the leading byte, the value and the Z. For a
        // one-byte value it is 3, and the position after decoding is 2.
        zvn_input in(again, static_cast<int64_t>(c.bytes.size()) + 2);
        th.get_ole_value(field, c.vt, c.ora, in, static_cast<uint32_t>(c.bytes.size()));
        expect_same_value(field, v);
        EXPECT_EQ(in.pos, static_cast<int64_t>(c.bytes.size()) + 1);
        EXPECT_EQ(again.get(), 'Z');
    }
}

// A positive NUMBER is an exponent byte followed by base-100 digits stored plus one. C2 02 18 2E
// has the digits 1, 23 and 45 from the hundreds down: 1 * 100 + 23 + 0.45 = 123.45. A negative one
// stores 101 minus the digit and ends with 66, so 3E 60 66 is -5. In the timestamp 075BCD15 is
// 123456789 nanoseconds, of which six digits are printed. The skipped values are empty, but their
// bytes are consumed all the same.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueDispatch,
    ::testing::Values(
        value_case{"number_zero", VT_R8, ora_number, hex({0x80}), VT_I4, "0"},
        value_case{"number_one_decimal", VT_DECIMAL, ora_number, hex({0xC1, 0x02}), VT_DECIMAL, "1"},
        value_case{"number_hundred_double", VT_R8, ora_number, hex({0xC2, 0x02}), VT_R8,
                   "1.0000000000000000e+02"},
        value_case{"number_half", VT_R8, ora_number, hex({0xC0, 0x33}), VT_R8, "5.0000000000000000e-01"},
        value_case{"number_123_45", VT_DECIMAL, ora_number, hex({0xC2, 0x02, 0x18, 0x2E}), VT_DECIMAL,
                   "123.45"},
        value_case{"number_minus_one", VT_R8, ora_number, hex({0x3E, 0x64, 0x66}), VT_R8,
                   "-1.0000000000000000e+00"},
        value_case{"number_to_i4", VT_I4, ora_number, hex({0xC2, 0x02}), VT_I4, "100"},
        value_case{"number_to_i2", VT_I2, ora_number, hex({0xC2, 0x02, 0x18, 0x2E}), VT_I2, "123"},
        value_case{"number_to_i1", VT_I1, ora_number, hex({0xC1, 0x0D}), VT_I1, "12"},
        value_case{"number_to_i8", VT_I8, ora_number,
                   hex({0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08}), VT_I8,
                   "9223372036854775807"},
        value_case{"negative_to_i8", VT_I8, ora_number, hex({0x3E, 0x60, 0x66}), VT_I8, "-5"},
        value_case{"binary_float", VT_R8, ora_float, hex({0xBF, 0xC0, 0, 0}), VT_R8,
                   "1.5000000000000000e+00"},
        value_case{"binary_double_negative", VT_R8, ora_float,
                   hex({0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), VT_R8,
                   "-1.5000000000000000e+00"},
        value_case{"binary_zero", VT_R8, ora_float, hex({0x80, 0, 0, 0}), VT_I4, "0"},
        value_case{"date", VT_DATE, ora_date, hex({0x77, 0xC7, 0x0C, 0x1F, 0x18, 0x3C, 0x3C}), VT_DATE,
                   "1999-12-31 23:59:59"},
        value_case{"pure_date", VT_DATE, ora_date, hex({0x78, 0x7C, 0x02, 0x1D}), VT_DATE, "2024-02-29"},
        value_case{"timestamp", VT_DATE, ora_timestamp,
                   hex({0x78, 0x7C, 0x02, 0x1D, 0x0D, 0x1F, 0x3B, 0x07, 0x5B, 0xCD, 0x15}), VT_DATE,
                   "2024-02-29 12:30:58.123456"},
        value_case{"interval_ds", VT_BSTR, ora_interval,
                   hex({0x80, 0, 0, 1, 0x3E, 0x3F, 0x40, 0x9D, 0xCD, 0x65, 0}), VT_BSTR,
                   "1 02:03:04.500000"},
        value_case{"interval_ym", VT_BSTR, ora_interval, hex({0x80, 0, 0, 2, 0x3F}), VT_BSTR, "+2-03"},
        value_case{"varchar2", VT_BSTR, ora_varchar2, "hello", VT_BSTR, "hello"},
        value_case{"raw", VT_BLOB, ora_raw, hex({0x0A, 0xFF}), VT_BYTE_ARRAY, "0x0AFF"},
        value_case{"date_as_other_type_is_skipped", VT_DATE, ora_user_defined, "abc", VT_EMPTY, ""},
        value_case{"blob_in_row_part_is_skipped", VT_BLOB, ora_blob, "abcd", VT_EMPTY, ""},
        value_case{"unknown_binary_is_skipped", VT_BLOB, ora_user_defined, "abcd", VT_EMPTY, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of one value. None of them may do more than lose its record, so the level expected is 0
// for all rows of the table.
struct failing_value {
    const char* name;
    VARTYPE vt;
    int32_t ora;
    std::string bytes;
    const char* message;  // nullptr: an ole_cast_exception
};

class ValueFailure : public RowTest, public ::testing::WithParamInterface<failing_value> {};

TEST_P(ValueFailure, FailsTheRecordAtLevel0) {
    const auto& c = GetParam();
    zorvane_reader_th_10 th;
    // Decoded as a new value and into a field that holds a text.
    for (int into = 0; into < 2; ++into) {
        std::istringstream s = stream_of(c.bytes);
        ole_variant field(std::u16string(u"before"));
        try {
            if (into == 0) {
                th.get_ole_value(c.vt, c.ora, &s, static_cast<uint32_t>(c.bytes.size()));
            } else {
                // No byte follows the value here, so the end is its size plus the one leading
                // byte.
                zvn_input in(s, static_cast<int64_t>(c.bytes.size()) + 1);
                th.get_ole_value(field, c.vt, c.ora, in, static_cast<uint32_t>(c.bytes.size()));
            }
            FAIL() << "no exception";
        } catch (const ole_cast_exception& e) {
            // A null message stands for a cast failure, so each handler first checks that its own
            // kind of exception was the one expected.
            EXPECT_EQ(c.message, nullptr) << e.what();
            EXPECT_EQ(e.level, 0);
        } catch (const tk_exception& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.level, 0);
        }
    }
}

// The overflows are just large enough to matter: C6 02 is 1 * 100^5 = 1e10, C3 05 is 4 * 100^2 =
// 40000 against a limit of 32767, and the decimal case is one more than the largest 64-bit
// integer, which the table above accepts. A digit byte of 0 is damage, since stored digits start
// at 1. A DATE may have 4 or 7 bytes but not 5, and a TIMESTAMP may not have 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueFailure,
    ::testing::Values(
        failing_value{"i4_overflow", VT_I4, ora_number, hex({0xC6, 0x02}), nullptr},  // 1e10
        failing_value{"i2_overflow", VT_I2, ora_number, hex({0xC3, 0x05}), nullptr},  // 40000
        failing_value{"i8_overflow", VT_I8, ora_number, hex({0xCA, 0x0B}), nullptr},  // 1e19
        failing_value{"i8_decimal_overflow", VT_I8, ora_number,
                      hex({0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09}), nullptr},
        failing_value{"number_damaged", VT_R8, ora_number, hex({0xC1, 0x00}),
                      "Can't read record. Number error."},
        failing_value{"ieee_wrong_length", VT_R8, ora_float, hex({0xC1, 0x02, 0x33}),
                      "Can't read record. Number error."},
        failing_value{"date_length", VT_DATE, ora_date, hex({1, 2, 3, 4, 5}),
                      "Can't read record. Date error."},
        failing_value{"date_month_13", VT_DATE, ora_date, hex({0x78, 0x7C, 0x0D, 1, 1, 1, 1}),
                      "Can't read record. Date error."},
        failing_value{"timestamp_length", VT_DATE, ora_timestamp, hex({0x78, 0x7C, 1, 1}),
                      "Can't read record. Date error."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowTest, ValueErrorsFailTheRecordAfterTheWholeRowWasRead) {
    test_schema t;
    t.add(u"BORN", ora_date, VT_DATE, 8);
    t.add(u"N", ora_number, VT_I2, 2);
    t.add(u"V", ora_varchar2, VT_BSTR, 10);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    dump_writer w;
    w.value(hex({0x35, 0x58, 0x01, 0x01, 0x01, 0x01, 0x01}));  // 4712 BC: NULL
    w.value(zvfix::ora_number("40000"));                       // too big for VT_I2
    // Stands behind the value that fails. It has to be consumed before the error is thrown, or the
    // next call would start in the middle of this row.
    w.value("abc");
    w.row_end();
    w.value(zvfix::ora_date(2001, 1, 1));
    w.value(zvfix::ora_number("4"));
    w.value("def");
    w.row_end();
    w.value(hex({1, 2, 3}));  // a DATE of 3 bytes
    w.value(zvfix::ora_number("5"));
    w.value("ghi");
    w.row_end();
    w.table_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    try {
        // The delete is reached only if no exception comes, and then frees the record before the
        // test fails.
        delete th.get_record(&s, &t.schema, 0, last);
        FAIL();
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 0);
        EXPECT_STREQ(e.what(), "Cannot cast from source type to destination type");
    }
    // True tells the caller that the stream stands at the next row, so reading can go on after the
    // error. The next call proves it by returning the second row.
    EXPECT_TRUE(th.last_row_consumed());
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"2001-01-01", "4", "def"}));
    EXPECT_THROW(th.get_record(&s, &t.schema, 0, last), tk_exception);
    EXPECT_TRUE(th.last_row_consumed());
    // The row with the short DATE was read to its end as well, so the end mark comes next.
    EXPECT_TRUE(th.check_for_eof(s));

    // The date takes 2 + 7 bytes and the number's length word 2 more, so the twelfth byte is the
    // first of the number's two. The row cannot be finished, and the caller must not continue from
    // here.
    std::istringstream cut = stream_of(w.bytes.substr(0, 12));
    EXPECT_THROW(th.get_record(&cut, &t.schema, 0, last), tk_exception);
    EXPECT_FALSE(th.last_row_consumed());
}

// ---- the classic row ------------------------------------------------------------------


TEST_F(RowTest, LengthWordZeroEndsTheRow) {
    test_schema t;
    t.add(u"N", ora_number, VT_R8, 8);
    t.add(u"A", ora_varchar2, VT_BSTR, 10);
    t.add(u"B", ora_varchar2, VT_BSTR, 10);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    // One value of two bytes, then the zero length word where A would begin. The 05 00 behind it
    // looks like another length and has to stay unread.
    std::istringstream s = stream_of(hex({0x02, 0x00, 0xC1, 0x02, 0x00, 0x00, 0x05, 0x00}));
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"1", "<null>", "<null>"}));
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), 7);  // behind the 00 00, no row-end word read
    // Columns the row never reached still get their field with its name, so callers can count on a
    // full record.
    EXPECT_EQ((*r)[1]->name, u"A");
}

// A record given back is filled by the next row: every value, name and size is that
// row's own, also where the row ends early or names fewer columns.
TEST_F(RowTest, GivenBackRecordHoldsOnlyTheNextRow) {
    test_schema t;
    t.add(u"N", ora_number, VT_R8, 8);
    t.add(u"A", ora_varchar2, VT_BSTR, 10);
    t.add(u"B", ora_varchar2, VT_BSTR, 12);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    // 1, "xy", "z"; then 2 and the row ends; then 3, NULL, "w".
    std::istringstream s = stream_of(
        hex({0x02, 0x00, 0xC1, 0x02, 0x02, 0x00, 'x',  'y',  0x01, 0x00, 'z',  0x00, 0x00, 0x02, 0x00,
             0xC1, 0x03, 0x00, 0x00, 0x02, 0x00, 0xC1, 0x04, 0xFE, 0xFF, 0x01, 0x00, 'w',  0x00, 0x00}));
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"1", "xy", "z"}));
    // release() passes the ownership to the decoder, which may hand the same object out again. The
    // old pointer must not be used after this.
    th.give_back(r.release());
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"2", "<null>", "<null>"}));
    EXPECT_EQ((*r)[2]->name, u"B");
    // B was not reached by this row, yet its size is the declared 12, not the length of the text
    // the record held before.
    EXPECT_EQ((*r)[2]->size, 12);
    th.give_back(r.release());
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"3", "<null>", "w"}));
    // Fewer INSERT columns: the others are NULL, not the previous row's values.
    th.give_back(r.release());
    // The column list changes while the decoder holds a used record, so the slots filled by the
    // next row are not the ones filled by the last.
    th.set_fields({u"B"});
    std::istringstream s2 = stream_of(hex({0x01, 0x00, 'v', 0x00, 0x00}));
    r.reset(th.get_record(&s2, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"<null>", "<null>", "v"}));
    EXPECT_EQ((*r)[0]->name, u"N");
}

TEST_F(RowTest, EndMarkGivesNoRecordAndCheckForEofSeesIt) {
    test_schema t;
    t.add(u"N", ora_number, VT_R8, 8);
    zorvane_reader_th_10 th;
    th.set_fields(t.names());
    std::istringstream s = stream_of(hex({0xFF, 0xFF}));
    EXPECT_TRUE(th.check_for_eof(s));
    // The check only looks ahead: the position is the same after it, whether it found the end mark
    // or, as below, the start of a row.
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), 1);
    int64_t last = 0;
    // The end mark is a normal result, null, and not an exception; a caller's loop ends on it.
    EXPECT_EQ(th.get_record(&s, &t.schema, 0, last), nullptr);

    std::istringstream more = stream_of(hex({0x02, 0x00}));
    EXPECT_FALSE(th.check_for_eof(more));
    EXPECT_EQ(static_cast<int64_t>(more.tellg()), 1);
    std::istringstream cut = stream_of(hex({0xFF}));
    EXPECT_TRUE(th.check_for_eof(cut));  // too few bytes for another row
}

// Shows that the meaning of a length word depends on its value and on the column it belongs to.
TEST_F(RowTest, LengthWordForms) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"V", ora_varchar2, VT_BSTR, 10);
    t.add(u"W", ora_varchar2, VT_BSTR, 40000);
    t.add(u"C", ora_char, VT_BSTR, 10);
    t.add(u"D", ora_date, VT_DATE, 8);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());

    dump_writer w;
    // Row 1: a two-chunk VARCHAR2(10), a u32 length, NULL, a date.
    w.value(zvfix::ora_number("7"));
    zvfix::two_chunk_value(w, "hello", " world");
    zvfix::long_length_value(w, "hello");
    w.null_value();
    w.value(zvfix::ora_date(2024, 2, 29));
    w.row_end();
    // Row 2: 0x8005 in a VARCHAR2(40000) and in a CHAR(10) is a plain length of 32773.
    const std::string big(32773, 'x');
    w.value(zvfix::ora_number("8"));
    w.null_value();
    w.u16le(0x8005);
    w.raw(big);
    w.u16le(0x8005);
    w.raw(big);
    w.row_end();
    // Not a row-end word but the start of something else; the decoder has to look at it and leave
    // it in the stream.
    w.raw(hex({0x05, 0x00}));

    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"7", "hello world", "hello", "<null>", "2024-02-29"}));
    // The last argument returns the stream position behind the row just read.
    EXPECT_EQ(last, static_cast<int64_t>(s.tellg()));
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[2]->to_string(), big);
    EXPECT_EQ((*r)[3]->to_string(), big);
    // The word after the row is the next row's first length: not consumed.
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), static_cast<int64_t>(w.bytes.size()) - 1);
}

TEST_F(RowTest, InsertColumnOrderAndUnknownNames) {
    test_schema t;
    t.add(u"A", ora_number, VT_I4, 4);
    t.add(u"B", ora_varchar2, VT_BSTR, 10);
    t.add(u"C", ora_number, VT_I4, 4);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields({u"b", u"a"});  // names are matched without case; C is not in the INSERT
    dump_writer w;
    // The values lie in INSERT order, B before A, while the record comes back in schema order.
    w.value("x");
    w.value(zvfix::ora_number("3"));
    w.row_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"3", "x", "<null>"}));
    // A column missing from the INSERT is NULL but keeps its name.
    EXPECT_EQ((*r)[2]->name, u"C");

    // The unknown name is accepted here and reported by the next get_record(). Its level is 1, not
    // the 0 of a damaged row, because every row of the table would fail in the same way.
    th.set_fields({u"NOPE", u"A"});
    std::istringstream s2 = stream_of(w.bytes);
    try {
        delete th.get_record(&s2, &t.schema, 0, last);
        FAIL();
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 1);
        EXPECT_STREQ(e.what(), "Unknown field name has been found in INSERT statement: NOPE");
    }
}

TEST_F(RowTest, MissingStreamOrSchemaIsAnInternalError) {
    test_schema t;
    zorvane_reader_th_10 th;
    std::istringstream s = stream_of("");
    int64_t last = 0;
    // A missing argument is a mistake of the caller, so it is told apart from damaged data by the
    // type of the exception.
    EXPECT_THROW(th.get_record(nullptr, &t.schema, 0, last), tk_mail_assertion);
    EXPECT_THROW(th.get_record(&s, nullptr, 0, last), tk_mail_assertion);
}

// ---- LONG and LONG RAW ----------------------------------------------------------------

TEST_F(RowTest, LongInEqualChunks) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"TXT", ora_long, VT_BSTR, 0);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    // Two full chunks of different letters and a short third: a chunk that is lost, repeated or
    // swapped changes the text.
    const std::string text = std::string(4000, 'x') + std::string(4000, 'y') + "twelve bytes";
    dump_writer w;
    w.value(zvfix::ora_number("1"));
    zvfix::long_value(w, text, 4000);
    w.row_end();
    w.value(zvfix::ora_number("2"));
    // The text fills its single chunk exactly, so a chunk of length 0 has to follow as the last
    // one. Left unread, its two bytes would be taken for the row's end.
    zvfix::long_value(w, "hello", 4000);  // FD FF 05 00 hello 00 00
    w.row_end();
    w.table_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]->to_string(), text);
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]->to_string(), "hello");
    EXPECT_TRUE(th.check_for_eof(s));
}

struct longraw_case {
    const char* name;
    // Passed to the factory as its kind, so the numbers pick the decoder class.
    int version;
    std::string bytes;  // after the FD FF length word (or a plain length)
    uint32_t length;
    std::string value;
    int64_t consumed;
};

class LongRawForms : public RowTest, public ::testing::WithParamInterface<longraw_case> {};

TEST_P(LongRawForms, ReadsItsVersionsForm) {
    const auto& c = GetParam();
    std::unique_ptr<zorvane_reader_th> th(
        zorvane_reader_th_factory::create_token_handler(0, c.version, ""));
    // The four filler bytes make an overrun visible as a wrong position instead of hiding it in an
    // end of file.
    std::istringstream s = stream_of(c.bytes + hex({0x7E, 0x7E, 0x7E, 0x7E}));
    ole_variant v;
    // The length word has been read already and is passed in: 0xFFFD selects the chunked form, any
    // other value here is the size of a plain value that may be continued.
    th->get_longraw_value(v, s, c.length);
    std::vector<uint8_t> got = v.copy_bytes();
    EXPECT_EQ(std::string(got.begin(), got.end()), c.value);
    EXPECT_EQ(static_cast<int64_t>(s.tellg()) - 1, c.consumed);
}

const std::string ten = "0123456789";

// The consumed counts add up from the parts. Version 7 takes 2 + 10 + 2 + 2 = 16 bytes and version
// 8 stops at 14. With a last chunk of 5 it is 2 + 10 + 2 + 5 and 2 skipped bytes, 21. A
// continuation is the marker 03 01 or 06 01, a length and its bytes: 5 + 3 + 4 = 12. The length
// can be FE and two bytes, high one first. Version 7 knows no continuation and stops after the
// plain 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, LongRawForms,
    ::testing::Values(
        // 0A 00 <10> 00 00: version 7 reads the zero-length last chunk and skips 2 more.
        longraw_case{"v7_zero_last", 7, hex({0x0A, 0}) + ten + hex({0, 0, 0, 0}), 0xFFFD, ten, 16},
        longraw_case{"v8_zero_last", 8, hex({0x0A, 0}) + ten + hex({0, 0}), 0xFFFD, ten, 14},
        longraw_case{"v9_zero_last", 9, hex({0x0A, 0}) + ten + hex({0, 0}), 0xFFFD, ten, 14},
        longraw_case{"v8_last_5_skips_2", 8, hex({0x0A, 0}) + ten + hex({0x05, 0}) + "abcde" + "XX",
                     0xFFFD, ten + "abcde", 21},
        longraw_case{"v9_last_5_skips_2", 10, hex({0x0A, 0}) + ten + hex({0x05, 0}) + "abcde" + "XX",
                     0xFFFD, ten + "abcde", 21},
        longraw_case{"v9_continued_raw", 9, "abcde" + hex({0x03, 0x01, 0x04}) + "fghi", 5, "abcdefghi",
                     12},
        longraw_case{"v9_continued_2byte", 10, "ab" + hex({0x06, 0x01, 0xFE, 0x00, 0x03}) + "cde", 2,
                     "abcde", 10},
        longraw_case{"v9_no_marker", 9, "abcde" + hex({0x00, 0x02}), 5, "abcde", 5},
        longraw_case{"v7_plain", 7, "abcde" + hex({0x03, 0x01, 0x04}), 5, "abcde", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A continuation marker behind a version-9 RAW is taken only while the column's size
// leaves room for the continued bytes; otherwise it is the next column's length
// (259 is 03 01 little-endian, 262 is 06 01), and the row stays in step.
TEST_F(RowTest, RawContinuesOnlyWithinItsDeclaredSize) {
    struct Case {
        const char* name;
        int32_t ora;
        int32_t size;
        uint16_t text_length;  // of the VARCHAR2 after the RAW; 0: a continued RAW instead
        std::string raw;
    };
    // What decides is the room left in the column. RAW(16) with 5 bytes has 11 left and RAW(100)
    // has 95, both less than the 120 that the letter x gives as a length, so 03 01 is the next
    // column's length word. In the last case 5 + 4 fills RAW(9) exactly, which is still allowed.
    const Case cases[] = {
        {"raw16_then_259", ora_raw, 16, 259, "0123456789abcdef"},
        {"raw16_short_then_262", ora_raw, 16, 262, "abcde"},
        {"raw100_then_259", ora_raw, 100, 259, "abcde"},  // room, but not for 120 more bytes
        {"rowid_then_259", ora_rowid, 10, 259, "ABCDEFGHIJ"},
        {"raw16_continued", ora_raw, 16, 0, "abcdefghi"},
        {"raw9_continued_to_its_size", ora_raw, 9, 0, "abcdefghi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_schema t;
        t.add(u"R", c.ora, VT_BLOB, c.size);
        t.add(u"V", ora_varchar2, VT_BSTR, 4000);
        t.add(u"N", ora_number, VT_I4, 4);
        zorvane_reader_th_10 th;
        th.m_skip_blob_flag = 1;
        th.set_fields(t.names());
        dump_writer w;
        // The text starts with 'x' (0x78): read as a continuation length it would run
        // far past a small column's size.
        const std::string text = c.text_length ? std::string(c.text_length, 'x') : std::string("x");
        // Two equal rows, because a wrong step behind the RAW may only show when the next row is
        // read.
        for (int row = 0; row < 2; ++row) {
            if (c.text_length) {
                w.value(c.raw);
            } else {
                // The length word counts the first 5 bytes only; the marker and the length 4 bring
                // in the remaining 4 of the 9.
                w.u16le(5);
                w.raw(c.raw.substr(0, 5) + hex({0x03, 0x01, 0x04}) + c.raw.substr(5));
            }
            w.value(text);
            w.value(zvfix::ora_number(row == 0 ? "7" : "8"));
            w.row_end();
        }
        w.table_end();
        std::istringstream s = stream_of(w.bytes);
        int64_t last = 0;
        for (const char* n : {"7", "8"}) {
            std::unique_ptr<udb_record> r;
            // A decoder out of step throws more often than it returns wrong values, so the
            // exception is turned into a failure that names the row.
            ASSERT_NO_THROW(r.reset(th.get_record(&s, &t.schema, 0, last))) << n;
            ASSERT_TRUE(r);
            const std::vector<uint8_t> raw = (*r)[0]->copy_bytes();
            EXPECT_EQ(std::string(raw.begin(), raw.end()), c.raw);
            EXPECT_EQ((*r)[1]->to_string(), text);
            EXPECT_EQ((*r)[2]->to_string(), n);
        }
        EXPECT_TRUE(th.check_for_eof(s));
    }
}

// ---- LOB data after the row -----------------------------------------------------------

TEST_F(RowTest, LobDataAfterTheRow) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"DOC", ora_clob, VT_BSTR, 0, 178);
    t.add(u"PIC", ora_blob, VT_BLOB, 0);
    zorvane_reader_th_10 th;
    // With the flag at 0 the decoder expects a separator and LOB data behind the columns of a row;
    // with 1 it would take the separator for something else.
    th.m_skip_blob_flag = 0;
    th.set_fields(t.names());
    dump_writer w;
    w.value(zvfix::ora_number("1"));
    // The value in the row only says that the LOB is not NULL. Its bytes come after the separator,
    // in column order and only for columns that have a locator.
    w.value(hex({0, 0}));  // in-row locators
    w.value(hex({0, 0}));
    w.u16le(0);  // separator
    // Ten bytes in chunks of 6, so the second chunk holds only 4.
    zvfix::lob_counted(w, "abcdefghij", 6);
    zvfix::lob_equal(w, hex({1, 2, 3}), 3);
    w.row_end();
    w.value(zvfix::ora_number("2"));
    w.null_value();
    w.null_value();
    w.u16le(0);  // separator, no LOB data
    w.row_end();
    w.value(zvfix::ora_number("3"));
    w.value(hex({0, 0}));
    w.null_value();
    w.u16le(0);
    // DOC has a locator but its data says NULL, and PIC has no locator, so this one mark is all
    // that follows the separator.
    zvfix::lob_null(w);
    w.row_end();
    w.table_end();

    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"1", "abcdefghij", "0x010203"}));
    // The size becomes the length of the data read; both columns are declared with 0.
    EXPECT_EQ((*r)[1]->size, 10);
    EXPECT_EQ((*r)[2]->size, 3);
    r.reset(th.get_record(&s, &t.schema, 0, last));
    EXPECT_EQ(texts(*r), (texts_t{"2", "<null>", "<null>"}));
    r.reset(th.get_record(&s, &t.schema, 0, last));
    EXPECT_EQ(texts(*r), (texts_t{"3", "<null>", "<null>"}));
    EXPECT_TRUE(th.check_for_eof(s));
}

// A record given back is filled again by rows whose texts and LOBs grow and shrink; a
// LOB column of a row that ends before its LOB data is NULL, not the row before's text.
TEST_F(RowTest, GivenBackRecordRefillsTextsAndLobs) {
    test_schema t;
    t.add(u"NAME", ora_varchar2, VT_BSTR, 300);
    t.add(u"DOC", ora_clob, VT_BSTR, 0, 178);
    t.add(u"N", ora_number, VT_I4, 4);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 0;
    th.set_fields(t.names());
    // Long and short values alternate in both lists, so a reused buffer has to grow and then be
    // cut again. The empty document stands between the two longest ones and is written as a NULL
    // LOB.
    const std::vector<std::string> names = {"abc", std::string(250, 'q'), "x", "de", "fghij", "k"};
    const std::vector<std::string> docs = {std::string(200, 'L'),   "s", std::string(1000, 'M'), "",
                                           std::string(70000, 'N'), "t"};
    dump_writer w;
    for (std::size_t i = 0; i < names.size(); ++i) {
        w.value(names[i]);
        w.value(hex({0, 0}));  // the LOB's locator
        w.value(zvfix::ora_number(std::to_string(i)));
        w.u16le(0);
        // A NULL LOB still needs its mark, because the row before it has written a locator.
        if (docs[i].empty()) zvfix::lob_null(w);
        else zvfix::lob_counted(w, docs[i], 1000);
        w.row_end();
    }
    // A row that ends after its locator: no LOB data follows it.
    w.value("end");
    w.value(hex({0, 0}));
    // This zero stands where the length of N would be, so it ends the row early: N is NULL, and
    // the LOB announced by the locator never comes.
    w.u16le(0);
    w.table_end();

    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r;
    for (std::size_t i = 0; i < names.size(); ++i) {
        r.reset(th.get_record(&s, &t.schema, 0, last));
        ASSERT_TRUE(r);
        EXPECT_EQ(texts(*r),
                  (texts_t{names[i], docs[i].empty() ? "<null>" : docs[i], std::to_string(i)}))
            << "row " << i;
        // The length has to be that of this row, with a terminating zero right behind it;
        // otherwise the rest of a longer text from an earlier row would still be attached.
        EXPECT_EQ(SysStringLen((*r)[0]->src.bstrVal), names[i].size());
        EXPECT_EQ((*r)[0]->src.bstrVal[names[i].size()], 0);
        EXPECT_EQ((*r)[1]->size, static_cast<int32_t>(docs[i].size()));
        th.give_back(r.release());
    }
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ(texts(*r), (texts_t{"end", "<null>", "<null>"}));
    EXPECT_TRUE(th.check_for_eof(s));
}

TEST_F(RowTest, ClobByteOrderOfUtf8DatabasesPerVersion) {
    for (int version : {9, 10}) {
        std::unique_ptr<zorvane_reader_th> th(
            zorvane_reader_th_factory::create_token_handler(0, version, ""));
        dump_writer w;
        // The bytes are UTF-16 although the database charset is UTF-8. Version 9 stores them low
        // byte first and version 10 high byte first, the same difference that
        // is_utf8_lob_swapped() reports.
        zvfix::lob_counted(w, version == 9 ? zvfix::utf16le("hi") : zvfix::utf16be("hi"), 100);
        std::istringstream s = stream_of(w.bytes);
        int64_t count = 0;
        ole_variant v = th->get_blob_value(s, count, VT_BSTR, 873);
        EXPECT_EQ(v.to_wstring(), u"hi") << version;
        // The count is in bytes, two for each of the two characters.
        EXPECT_EQ(count, 4);
    }
}

TEST_F(RowTest, BlobCountedChunksOverTheTotal) {
    // Total 5, chunks 3 and 4: the second length passes the total, one more chunk of
    // that length is read and not counted.
    zorvane_reader_th_10 th;
    dump_writer w;
    w.u16le(0xFFFC);
    // The total takes two 32-bit words, 5 in the first and 0 in the second.
    w.u32le(5);
    w.u32le(0);
    w.u16le(3);
    w.raw("abc");
    w.u16le(4);
    w.raw("defg");
    w.raw("hijk");
    std::istringstream s = stream_of(w.bytes);
    int64_t count = 0;
    ole_variant v = th.get_blob_value(s, count, VT_BLOB, 0);
    // 3 + 4 = 7 is counted, already past the total of 5. The four bytes of hijk are in the value
    // but not in the count, so the value has 11 bytes.
    EXPECT_EQ(count, 7);
    std::vector<uint8_t> b = v.copy_bytes();
    EXPECT_EQ(std::string(b.begin(), b.end()), "abcdefghijk");
}

// ---- column-description blocks --------------------------------------------------------

struct block_case {
    const char* name;
    std::string version;  // header word
    std::vector<zvfix::col_desc> cols;
    // The flag as the writer puts it into the block. It can differ from flag_after, because the
    // column types may override it and some versions do not read it.
    uint16_t flag_written;
    bool with_flag;
    uint16_t flag_after;
};

class ColumnBlocks : public RowTest, public ::testing::WithParamInterface<block_case> {};

TEST_P(ColumnBlocks, EndAtTheFirstRow) {
    const auto& c = GetParam();
    // Writer and decoder have to agree on the version, so both take it from the same header word.
    const int major = zvfix::version_major(c.version);
    std::unique_ptr<zorvane_reader_th> th(
        zorvane_reader_th_factory::create_token_handler(0, major, c.version));
    // Has to run before the block is read: where the block carries no flag, the value set here is
    // what remains.
    th->init_skip_blob_flag();
    test_schema t;
    for (std::size_t i = 0; i < c.cols.size(); ++i)
        t.add(u"C" + std::u16string(1, char16_t(u'0' + i)), ora_varchar2, VT_BSTR, 10);
    dump_writer w;
    w.column_block(major, c.cols, c.flag_written, c.with_flag);
    // Taken before the row is written; the 1 is for the stream's leading byte.
    const int64_t first_row = w.pos() + 1;
    // The block is followed by a real row, so its end has to be found from its own contents and
    // not from the end of the file.
    w.value("abc");
    std::istringstream s = stream_of(w.bytes);
    th->skip_field_description(s, t.schema);
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), first_row);
    EXPECT_EQ(th->m_skip_blob_flag, c.flag_after);
}

using cols_t = std::vector<zvfix::col_desc>;

// The flag after the block tells whether LOB data follows the rows. Version 9 turns a written 1
// into 0 for types 112 and 113 but not for 114; version 10 does so for 114, 121 and 58 too.
// Version 7 keeps 1 although 0 was written. Without a flag in the block, 8.0.5 ends with 0 and
// 8.0.6 with 1, so the patch number matters.
INSTANTIATE_TEST_SUITE_P(
    Table, ColumnBlocks,
    ::testing::Values(
        block_case{"v7", "EXPORT:V07.03.04", cols_t{{2, 22}, {1, 20}, {12, 7}}, 0, true, 1},
        block_case{"v7_utf8", "EXPORT:V07.03.04", cols_t{{871, 22}, {1, 20}}, 0, true, 1},
        block_case{"v8_1_7_reads_flag", "EXPORT:V08.01.07", cols_t{{2, 22}, {1, 20}}, 1, true, 1},
        block_case{"v8_0_5_no_flag", "EXPORT:V08.00.05", cols_t{{2, 22}, {96, 20}}, 0, false, 0},
        block_case{"v8_0_6_no_flag", "EXPORT:V08.00.06", cols_t{{2, 22}}, 0, false, 1},
        block_case{"v9_plain", "EXPORT:V09.02.00", cols_t{{2, 22}, {1, 20}}, 1, true, 1},
        block_case{"v9_lobs", "EXPORT:V09.02.00", cols_t{{2, 22}, {112, 86}, {113, 86}}, 1, true, 0},
        block_case{"v9_bfile_no_extra", "EXPORT:V09.02.00", cols_t{{2, 22}, {114, 530}}, 1, true, 1},
        block_case{"v10_bfile_extra", "EXPORT:V10.02.01", cols_t{{2, 22}, {114, 530}}, 1, true, 0},
        block_case{"v10_object", "EXPORT:V10.02.01", cols_t{{2, 22}, {121, 1}}, 1, true, 0},
        block_case{"v10_xmltype", "EXPORT:V10.02.01", cols_t{{58, 1}}, 1, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowTest, Version10BlockSetsClobCharsetAndRefinesTypes) {
    test_schema t;
    t.add(u"DOC", ora_clob, VT_BSTR);
    t.add(u"X", ora_user_defined, VT_BLOB);
    t.add(u"BD", ora_user_defined, VT_BLOB);
    t.add(u"IV", ora_user_defined, VT_BLOB);
    zorvane_reader_th_10 th;
    dump_writer w;
    // The third number of the first entry is the CLOB's charset, which the schema does not know
    // yet. The other three columns are declared alike and can be told apart only by the type
    // numbers 58, 101 and 183.
    std::vector<zvfix::col_desc> cols = {{112, 86, 873}, {58, 1}, {101, 8}, {183, 11}};
    w.column_block(10, cols, 1, true);
    w.value("x");
    std::istringstream s = stream_of(w.bytes);
    th.skip_field_description(s, t.schema);
    // The decoder changes the schema's own columns; t.cols sees it because the schema points to
    // the same objects.
    EXPECT_EQ(t.cols[0]->charset_id, 873);
    EXPECT_EQ(t.cols[1]->ora_type, ora_xmltype);
    EXPECT_EQ(t.cols[2]->ora_type, ora_float);
    EXPECT_EQ(t.cols[2]->vartype, VT_R8);
    EXPECT_EQ(t.cols[3]->ora_type, ora_interval);
    EXPECT_EQ(t.cols[3]->vartype, VT_BSTR);
}

TEST_F(RowTest, FloatColumnsHoldNumbersUnlessTheBlockSaysBinaryFloat) {
    test_schema t;
    t.add(u"F", ora_float, VT_R8, 4);
    t.add(u"BF", ora_float, VT_R8, 4);
    zorvane_reader_th_10 th;
    dump_writer w;
    // Both columns are declared as ora_float. Type 2 says that the first holds NUMBER bytes, type
    // 100 that the second holds a four-byte float. The block therefore has to be read before the
    // rows, or the two encodings would be mixed up.
    w.column_block(10, {{2, 22}, {100, 4}}, 1, true);
    const int64_t first = w.pos();
    w.value(zvfix::ora_number("1.5"));
    w.value(zvfix::ora_binary_float(1.5f));
    w.row_end();
    std::istringstream s = stream_of(w.bytes);
    th.skip_field_description(s, t.schema);
    // Stops the test if the block's end was missed, since the values read after that would mean
    // nothing.
    ASSERT_EQ(static_cast<int64_t>(s.tellg()), first + 1);
    th.set_fields(t.names());
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0]->to_double(), 1.5);
    EXPECT_EQ((*r)[1]->to_double(), 1.5);
}

TEST_F(RowTest, DamagedExtraDescriptionFailsTheTable) {
    test_schema t;
    t.add(u"DOC", ora_clob, VT_BSTR);
    zorvane_reader_th_10 th;
    dump_writer w;
    w.u16le(1);
    w.u16le(112);
    w.u16le(86);
    w.u16le(178);
    w.u16le(0);
    // The block announces 1 column, and the extra part repeats the count as 5. The two must agree.
    w.u16le(5);  // n_fields differs from the count
    std::istringstream s = stream_of(w.bytes);
    try {
        th.skip_field_description(s, t.schema);
        FAIL();
    } catch (const tk_exception& e) {
        // Level 1 gives up the table: without its column descriptions the start of the first row
        // is unknown, so skipping one record would not help.
        EXPECT_EQ(e.level, 1);
    }
}

// ---- SDO_GEOMETRY in a row -------------------------------------------------------------

// A geometry in one piece, one in equal chunks (an image longer than a chunk), and one
// that cannot be read: that value alone is NULL, the row is kept, and the column's
// notice counts it.
TEST_F(RowTest, GeometryColumnBecomesWkt) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"GEOM", ora_sdo_geometry, VT_BSTR);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    dump_writer w;
    w.value(zvfix::ora_number("1"));
    // Inside the image each NUMBER has a length byte in front: 03 C2 15 02 is 20 * 100 + 1 = 2001,
    // a two-dimensional point, and 02 C1 02 and 02 C1 03 are the coordinates 1 and 2.
    w.value(
        hex({0, 0, 0, 0, 0, 0, 0, 0x03, 0xC2, 0x15, 0x02, 0x00, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03}));
    w.row_end();
    std::vector<std::string> ords;
    // 400 different ordinates, 7 to 399007, make 200 points; a lost or repeated chunk would change
    // the text.
    for (int i = 0; i < 400; ++i) ords.push_back(std::to_string(i * 1000 + 7));
    const std::string long_line = zvfix::sdo_image("2002", "8307", {}, {"1", "2", "1"}, ords);
    // Makes sure that the image really spans several chunks of 256 bytes if the fixture ever
    // changes.
    ASSERT_GT(long_line.size(), 1000u);
    w.value(zvfix::ora_number("2"));
    zvfix::long_value(w, long_line, 256);
    w.row_end();
    w.value(zvfix::ora_number("3"));
    // The last NUMBER announces two bytes and has one. The length word of the whole value is
    // right, so the row itself can be read to its end.
    w.value(hex({0, 0, 0, 0, 0, 0, 0, 0x03, 0xC2, 0x15, 0x02, 0x00, 0x02, 0xC1}));  // cut image
    w.row_end();
    w.value(zvfix::ora_number("4"));
    w.value(
        hex({0, 0, 0, 0, 0, 0, 0, 0x03, 0xC2, 0x15, 0x02, 0x00, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03}));
    w.row_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]->to_string(), "POINT (1.00 2.00)");
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    const std::string wkt = (*r)[1]->to_string();
    // The first and the last points are checked, which covers both ends of the joined chunks.
    EXPECT_EQ(wkt.rfind("LINESTRING (7.00 1007.00, 2007.00 3007.00, ", 0), 0u) << wkt.substr(0, 80);
    EXPECT_NE(wkt.find(", 398007.00 399007.00)"), std::string::npos);
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0]->to_string(), "3");
    EXPECT_EQ((*r)[1]->get_type(), VT_EMPTY);
    r.reset(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    // The row behind the bad geometry is read as usual, so the failed value has left the stream in
    // step.
    EXPECT_EQ((*r)[1]->to_string(), "POINT (1.00 2.00)");
    EXPECT_EQ(th.take_notices(),
              (std::vector<std::u16string>{
                  u"Column GEOM: SDO_GEOMETRY that could not be read stored as NULL in 1 value."}));
    // Taking the notices empties the list, so a notice is reported once.
    EXPECT_TRUE(th.take_notices().empty());
}

// ---- damaged rows ----------------------------------------------------------------------

// Every prefix of a valid table fails with a tk_exception of level 0, or reads rows
// without error; never a crash, a hang or another exception.
TEST_F(RowTest, EveryCutOfARowFailsTheRecordAtLevel0) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"V", ora_varchar2, VT_BSTR, 10);
    t.add(u"TXT", ora_long, VT_BSTR);
    t.add(u"D", ora_date, VT_DATE, 8);
    t.add(u"DOC", ora_clob, VT_BSTR, 0, 178);
    t.add(u"PIC", ora_blob, VT_BLOB);
    dump_writer w;
    // The table has one value for each way a length is written: plain, in two chunks, as a LONG in
    // equal chunks, and two LOB forms after the separator. The cuts below therefore fall inside
    // every one of them.
    w.value(zvfix::ora_number("12.5"));
    zvfix::two_chunk_value(w, "ab", "cd");
    zvfix::long_value(w, std::string(300, 'z'), 100);
    w.value(zvfix::ora_date(2001, 2, 3, 4, 5, 6));
    w.value(hex({0, 0}));
    w.value(hex({0, 0}));
    w.u16le(0);
    zvfix::lob_counted(w, "abcdefghij", 4);
    zvfix::lob_equal(w, "xyz", 2);
    w.row_end();
    for (std::size_t n = 0; n < w.bytes.size(); ++n) {
        // A new decoder for each cut, so that no state of a failed row can reach the next.
        zorvane_reader_th_10 th;
        th.m_skip_blob_flag = 0;
        th.set_fields(t.names());
        std::istringstream s = stream_of(w.bytes.substr(0, n));
        // The error level is the contract with the caller: 0 loses one record, where 1 would give
        // up the whole table for a single cut row.
        int64_t last = 0;
        try {
            std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
            // Only a cut right before the optional row-end word reads whole.
            EXPECT_GE(n + 2, w.bytes.size());
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level, 0) << n << ": " << e.what();
        }
    }
}

TEST_F(RowTest, GarbageLengthsNeverAllocateBeyondTheFile) {
    test_schema t;
    t.add(u"V", ora_varchar2, VT_BSTR, 4000);
    t.add(u"TXT", ora_long, VT_BSTR);
    t.add(u"PIC", ora_blob, VT_BLOB);
    // Every length here claims more than the few bytes behind it, up to 4 GB, except in the last
    // row. It has to be checked against the end of the data before a buffer of that size is made.
    const std::string rows[] = {
        hex({0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),              // u32 length 4 GB
        hex({0xF0, 0xFF, 0x01}),                                // plain length beyond the file
        hex({0x01, 0x00, 0x41, 0xFD, 0xFF, 0xFF, 0xFF, 0x00}),  // LONG chunk beyond the file
        hex({0x01, 0x00, 0x41, 0x00, 0x00}),                    // fine: ends early
    };
    for (const auto& bytes : rows) {
        zorvane_reader_th_10 th;
        th.m_skip_blob_flag = 1;
        th.set_fields(t.names());
        std::istringstream s = stream_of(bytes);
        int64_t last = 0;
        // A row may be read or may fail with the end-of-file message. An allocation failure is no
        // tk_exception and would leave this test as an error.
        try {
            std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level, 0) << e.what();
            EXPECT_STREQ(e.what(), "Can't read record. EOF reached");
        }
    }
    // LOB data whose total is huge and whose chunks of length 0 never reach it ends
    // at the end of the file.
    zorvane_reader_th_10 th;
    dump_writer w;
    w.u16le(0xFFFC);
    w.u32le(0xFFFFFFFF);
    w.u32le(0xFFFFFFFF);
    // Each chunk adds nothing to the total, so a loop that only compares the count with the total
    // would not end; running out of bytes has to stop it.
    for (int i = 0; i < 50; ++i) w.u16le(0);
    std::istringstream s = stream_of(w.bytes);
    int64_t count = 0;
    try {
        th.get_blob_value(s, count, VT_BLOB, 0);
        FAIL();
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 0);
    }
}

}  // namespace

// ---- Data Pump LOB and long text readers -------------------------------------------------

namespace {

struct pump_case {
    const char* name;
    std::string bytes;
    // The byte that starts the next row. Seen behind a chunk it ends the value, even where it
    // would otherwise begin a continuation.
    uint8_t marker;
    std::string value;
    // Whether the reader reports this LOB as the last one of its row.
    bool is_last;
    int64_t consumed;
};

class PumpBlob : public RowTest, public ::testing::WithParamInterface<pump_case> {};

TEST_P(PumpBlob, ReadsChunksUpToTheirMarker) {
    const auto& c = GetParam();
    zorvane_pump_reader_th th(1);
    // Two more zero bytes follow, so that the look ahead behind the last chunk does not run into
    // the end of the file.
    std::istringstream s = stream_of(c.bytes + hex({0x00, 0x00}));
    int64_t count = 0;
    bool last = false;
    ole_variant v = th.get_blob_value(s, count, VT_BLOB, 0, c.marker, last);
    const std::vector<uint8_t> got = v.copy_bytes();
    EXPECT_EQ(std::string(got.begin(), got.end()), c.value);
    EXPECT_EQ(count, static_cast<int64_t>(c.value.size()));
    EXPECT_EQ(last, c.is_last);
    EXPECT_EQ(static_cast<int64_t>(s.tellg()) - 1, c.consumed);
}

// A continued value adds up as 1 + 3 for the first chunk, 3 for the marker 03 01 and its length,
// and 2 for de: 9 bytes. The same marker is not followed in row_marker_ends, where 3 is the row's
// own marker, so reading stops after 3 bytes. In new_lob_header the bytes 04 02 belong to the next
// LOB and stay unread. The byte that ends a value is never part of the consumed count.
INSTANTIATE_TEST_SUITE_P(
    Table, PumpBlob,
    ::testing::Values(
        pump_case{"end_of_row", hex({0x05}) + "hello" + hex({0x0C}), 8, "hello", true, 6},
        pump_case{"continued", hex({0x03}) + "abc" + hex({0x03, 0x01, 0x02}) + "de" + hex({0x08}), 8,
                  "abcde", false, 9},
        pump_case{"last_of_last_lob", hex({0x02}) + "ab" + hex({0x06, 0x01, 0x02}) + "cd" + hex({0x01}),
                  8, "abcd", true, 8},
        pump_case{"two_byte_length",
                  hex({0xFE, 0x00, 0x03}) + "abc" + hex({0x02, 0x01, 0xFE, 0x00, 0x02}) + "de", 8,
                  "abcde", false, 13},
        pump_case{"new_lob_header", hex({0x02}) + "ab" + hex({0x04, 0x02, 0x02}) + "cd", 8, "ab", false,
                  3},
        pump_case{"row_marker_ends", hex({0x02}) + "ab" + hex({0x03, 0x01, 0x02}) + "cd", 3, "ab", false,
                  3},
        pump_case{"empty", hex({0x00}), 8, "", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowTest, PumpClobChunks) {
    zorvane_reader_th_10 th;
    int64_t count = 0;
    std::istringstream a = stream_of(hex({0x05}) + "hello" + hex({0x00, 0x00}));
    EXPECT_EQ(th.get_clob_value(a, count, 873).to_wstring(), u"hello");
    // The leading byte, the length byte and five letters: 1 + 1 + 5 = 7.
    EXPECT_EQ(static_cast<int64_t>(a.tellg()), 7);  // before the 00 00
    std::istringstream b = stream_of(hex({0x03}) + "abc" + hex({0x02, 0x01, 0x02}) + "de" +
                                     hex({0x00, 0x00}));
    EXPECT_EQ(th.get_clob_value(b, count, 873).to_wstring(), u"abcde");
    // The count was 5 from the first text already; it is 5 again and not 10, so each call starts
    // it anew.
    EXPECT_EQ(count, 5);
    // A length byte of FF stands for NULL and gives an empty value, not an empty text.
    std::istringstream c = stream_of(hex({0xFF}));
    EXPECT_EQ(th.get_clob_value(c, count, 873).get_type(), VT_EMPTY);
    // FE announces a two-byte length, high byte first: 01 00 is 256. The file ends right behind
    // the data, which is not an error.
    std::istringstream d = stream_of(hex({0xFE, 0x01, 0x00}) + std::string(256, 'q'));
    EXPECT_EQ(th.get_clob_value(d, count, 873).to_wstring(), std::u16string(256, u'q'));
    // A chunk may end inside a character, so unlike the text of a column this is decoded without
    // an exception. Only the whole characters before the cut are checked.
    std::istringstream e = stream_of(hex({0x04}) + "\xC3\xA9t\xC3");  // UTF-8 with a cut sequence
    EXPECT_EQ(th.get_clob_value(e, count, 873).to_wstring().substr(0, 2), u"\u00e9t");
}

TEST_F(RowTest, PumpXmlClob) {
    zorvane_reader_th_10 th;
    bool last = false;
    std::istringstream a = stream_of(hex({0xFF, 0x01}));
    EXPECT_EQ(th.get_xml_clob_value(a, 0, last).get_type(), VT_EMPTY);
    // The second chunk comes with the marker 06 01, which also sets last; the 08 behind it is left
    // for the caller. With charset 0 the value stays bytes, while the later call with 178 gives
    // text.
    std::istringstream b = stream_of(hex({0xFE, 0x00, 0x05}) + "hello" +
                                     hex({0x06, 0x01, 0xFE, 0x00, 0x03}) + "abc" + hex({0x08, 0x00}));
    ole_variant v = th.get_xml_clob_value(b, 0, last);
    const std::vector<uint8_t> got = v.copy_bytes();
    EXPECT_EQ(std::string(got.begin(), got.end()), "helloabc");
    EXPECT_TRUE(last);
    EXPECT_EQ(b.get(), 0x08);
    // The call above left it true, so it is cleared to make the later check meaningful.
    last = false;
    std::istringstream c = stream_of(hex({0x03}) + "abc" + hex({0x09}));
    EXPECT_EQ(th.get_xml_clob_value(c, 178, last).to_wstring(), u"abc");
    EXPECT_FALSE(last);
}

TEST_F(RowTest, PumpReadersFailAtLevel0WhenCut) {
    const std::string whole = hex({0xFE, 0x00, 0x05}) + "hello" + hex({0x03, 0x01, 0xFE, 0x00, 0x03}) +
                              "abc";
    // The whole value has two chunks with two-byte lengths, so the cuts fall into lengths, data
    // and the marker between them.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        zorvane_pump_reader_th th(1);
        const std::string cut = whole.substr(0, n);
        for (int reader = 0; reader < 3; ++reader) {
            std::istringstream s = stream_of(cut);
            int64_t count = 0;
            bool last = false;
            // No exception is accepted as well, because a cut right behind the first chunk leaves
            // a complete value. What must not come is another type of exception or a higher level.
            try {
                if (reader == 0) th.get_blob_value(s, count, VT_BLOB, 0, 8, last);
                if (reader == 1) th.get_clob_value(s, count, 0);
                if (reader == 2) th.get_xml_clob_value(s, 0, last);
            } catch (const tk_exception& e) {
                EXPECT_EQ(e.level, 0) << n << " " << reader;
            }
        }
    }
}

}  // namespace

namespace {

TEST_F(RowTest, XmltypeDropsItsHeaderAndEndsAtZero) {
    test_schema t;
    t.add(u"ID", ora_number, VT_I4, 4);
    t.add(u"DOC", ora_xmltype, VT_BSTR);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    dump_writer w;
    w.value(zvfix::ora_number("1"));
    // Eight header bytes are dropped and the text ends at the zero. The junk behind it does not
    // appear, but it belongs to the value's length and has to be consumed for the next row to be
    // found.
    w.value(std::string(8, '\x07') + "<a>x</a>" + std::string(1, '\0') + "junk");
    w.row_end();
    w.value(zvfix::ora_number("2"));
    w.value(std::string(8, '\x07'));  // header only
    w.row_end();
    w.value(zvfix::ora_number("3"));
    // The same content behind a 32-bit length: the header has to be dropped on this path too.
    zvfix::long_length_value(w, std::string(8, '\x07') + "<b/>");
    w.row_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[1]->to_string(), "<a>x</a>");
    r.reset(th.get_record(&s, &t.schema, 0, last));
    // A header without a document gives an empty text, which is different from NULL.
    EXPECT_EQ((*r)[1]->get_type(), VT_BSTR);
    EXPECT_EQ((*r)[1]->to_string(), "");
    r.reset(th.get_record(&s, &t.schema, 0, last));
    EXPECT_EQ((*r)[1]->to_string(), "<b/>");
}

TEST_F(RowTest, LongLengthWordForLongText) {
    test_schema t;
    t.add(u"TXT", ora_long, VT_BSTR);
    zorvane_reader_th_10 th;
    th.m_skip_blob_flag = 1;
    th.set_fields(t.names());
    dump_writer w;
    // 70000 does not fit into a 16-bit length word. This is the undivided form for a LONG column,
    // as opposed to its equal chunks.
    zvfix::long_length_value(w, std::string(70000, 'k'));
    w.row_end();
    std::istringstream s = stream_of(w.bytes);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0]->to_string(), std::string(70000, 'k'));
}

}  // namespace

namespace {

// After the extra descriptions of a version 9/10 block stand two zero bytes; a first
// row whose first length word is 0x0100 starts with another zero that belongs to it.
TEST_F(RowTest, ZeroPaddingLeavesARowLengthWithAZeroLowByte) {
    // 256 is stored as 00 01 and 512 as 00 02, so a decoder that skips all zeros would lose the
    // low byte of the length. 5 is stored as 05 00 and is the plain case for comparison.
    for (const std::size_t first_len : {256u, 5u, 512u}) {
        test_schema t;
        t.add(u"V", ora_varchar2, VT_BSTR, 4000);
        t.add(u"DOC", ora_clob, VT_BSTR, 0, 178);
        zorvane_reader_th_10 th;
        dump_writer w;
        // The CLOB is there to bring the extra descriptions into the block, and with them the
        // padding. It also makes the rows carry a separator.
        w.column_block(10, {{1, 4000}, {112, 86}}, 1, true);  // extra descriptions + 00 00
        const int64_t first_row = w.pos() + 1;
        w.value(std::string(first_len, 'v'));
        w.null_value();
        w.u16le(0);  // separator
        w.row_end();
        w.table_end();
        std::istringstream s = stream_of(w.bytes);
        th.skip_field_description(s, t.schema);
        // One byte further would mean that the row's own zero was skipped as padding.
        EXPECT_EQ(static_cast<int64_t>(s.tellg()), first_row) << first_len;
        th.set_fields(t.names());
        int64_t last = 0;
        std::unique_ptr<udb_record> r(th.get_record(&s, &t.schema, 0, last));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[0]->to_string(), std::string(first_len, 'v'));
        EXPECT_TRUE(th.check_for_eof(s));
    }
}

}  // namespace

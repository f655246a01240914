// The Access writer over the in-memory store: engine selection and its failures, open modes,
// type maps, table creation with names, defaults and identity, and record append.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "DAO/dao_db.h"
#include "DAO/dao_engi.h"
#include "DAO/dao_ftyp.h"
#include "DAO/dao_rec.h"
#include "DAO/dao_recs.h"
#include "DAO/dao_vali.h"
#include "dao_fake_store.h"
#include "platform/com/com_runtime.h"
#include "platform/dao/dao_engine.h"

namespace {

// Joined without a separator, so it relies on TempDir ending with one.
std::string temp_path(const char* name) { return std::string(::testing::TempDir()) + name; }

// Binary mode keeps the length exact, which the size cases depend on. The stream closes on return,
// so the bytes are on disk before the version is read.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Widens char by char without decoding, so it is right for ASCII paths only.
std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- version byte and format keys -------------------------------------------------------------

struct version_case {
  int size;  // file length; -1: no file
  // Not written when the file has 20 bytes or fewer, as offset 20 does not exist then.
  int byte20;
  int key;  // -1: "does not comply"
};

class DaoVersionByte : public ::testing::TestWithParam<version_case> {};

TEST_P(DaoVersionByte, SelectsTheEngineKey) {
  const auto& c = GetParam();
  // One file per case: ctest runs the cases at the same time.
  std::string name = "version_" + std::to_string(c.size) + "_" + std::to_string(c.byte20) + ".mdb";
  std::string path = temp_path(name.c_str());
  // A file left by an earlier run would spoil the case that needs no file at all.
  std::remove(path.c_str());
  if (c.size >= 0) {
    std::string bytes(size_t(c.size), '\0');
    if (c.size > 20) bytes[20] = char(c.byte20);
    write_file(path, bytes);
  }
  // A key of -1 expects an exception of level 1 whose text holds the full path. No file, an empty
  // file and an unknown version byte all have to give this same message.
  if (c.key >= 0) {
    EXPECT_EQ(dao_engine::get_acc_version(w(path)), c.key);
  } else {
    try {
      dao_engine::get_acc_version(w(path));
      FAIL() << "no exception";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.get_level(), 1);
      EXPECT_EQ(std::string(e.what()), "File '" + path + "' does not comply with MS Access format.");
    }
  }
}

// Byte 0 gives key 1 and byte 1 gives key 0; 2, 3 and 6 give 3, and 7 is already refused. 21 bytes
// are the shortest file that holds the version byte, so 21 passes and 20 fails. 0xFF is negative
// as a signed char, so a check of the upper bound alone could let it through.
INSTANTIATE_TEST_SUITE_P(Table, DaoVersionByte,
                         ::testing::Values(version_case{4096, 0, 1}, version_case{4096, 1, 0}, version_case{4096, 2, 3},
                                           version_case{4096, 3, 3}, version_case{4096, 6, 3}, version_case{21, 1, 0},
                                           version_case{4096, 7, -1}, version_case{4096, 0xFF, -1},
                                           version_case{20, 0, -1}, version_case{0, 0, -1}, version_case{-1, 0, -1}));

class DaoEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dao_stand_in::set_store_factory(&files);
    // A baseline, since the check in TearDown compares with the count at the start and not with
    // zero.
    live = dao_stand_in::live_objects();
  }
  void TearDown() override {
    EXPECT_EQ(dao_stand_in::live_objects(), live) << "engine objects left behind";
    dao_stand_in::set_store_factory(nullptr);
    dao_stand_in::set_fail_create(false);
    dao_stand_in::set_class_absent(CLSID_DAODBEngine36, false);
    dao_stand_in::set_class_absent(CLSID_DAODBEngineACE, false);
  }
  dao_fake::factory files;
  long live = 0;
};

TEST_F(DaoEngine, FormatPerKey) {
  dao_engine engine(false);
  struct {
    int key;
    dao_store::format fmt;
  } cases[] = {{0, dao_store::format::jet4}, {1, dao_store::format::jet3}, {3, dao_store::format::ace}};
  int n = 0;
  for (auto& c : cases) {
    engine.set_version(c.key);
    EXPECT_EQ(engine.get_version(), c.key);
    // Each key gets a file of its own, f0.mdb to f2.mdb, because creating a database at a path
    // that exists is an error.
    std::u16string path = u"f" + std::u16string(1, char16_t(u'0' + n++)) + u".mdb";
    std::unique_ptr<udb_database> db(engine.create_db(path));
    EXPECT_EQ(files.files[path]->fmt, c.fmt);
    EXPECT_EQ(db->get_mode(), 0x72u);
    EXPECT_TRUE(db->get_tables().empty());  // system tables are not listed
  }
}

TEST_F(DaoEngine, MissingClassesAndFailedCreation) {
  dao_engine engine(false);
  dao_stand_in::set_class_absent(CLSID_DAODBEngineACE, true);
  EXPECT_THROW(engine.set_version(3), dao_required_exception);
  // After a failed selection the version is 4, the state without an engine object. create_db in
  // that state throws with level 2, which tells misuse by the caller from a missing installation,
  // level 1.
  EXPECT_EQ(engine.get_version(), 4);
  try {
    engine.create_db(u"x.mdb");
    FAIL();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.get_level(), 2);
    EXPECT_NE(std::string(e.what()).find("code="), std::string::npos);
  }
  dao_stand_in::set_class_absent(CLSID_DAODBEngine36, true);
  // Both classes are absent by now, so these keys cannot succeed by falling back on the other
  // class.
  for (int key : {0, 1, 2}) {
    try {
      engine.set_version(key);
      FAIL();
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.get_level(), 1);
      EXPECT_STREQ(e.what(),
                   "Failed to load Data Access Objects (DAO) support library.\nMicrosoft Access installation is "
                   "required to proceed with\nthe application.\n");
    }
  }
  // A key out of range is an assertion about the caller, not a report of a missing library.
  EXPECT_THROW(engine.set_version(5), tk_mail_assertion);

  // With the classes present again set_version succeeds, which is why it stands outside the try
  // below. The failure moves to create_db, and its message names the product that belongs to the
  // selected key.
  dao_stand_in::set_class_absent(CLSID_DAODBEngine36, false);
  dao_stand_in::set_class_absent(CLSID_DAODBEngineACE, false);
  dao_stand_in::set_fail_create(true);
  struct {
    int key;
    const char* product;
  } msgs[] = {{0, "Microsoft Access 2000"}, {1, "Microsoft Access 95/97"}, {3, "Microsoft Access 2007"}};
  for (auto& m : msgs) {
    engine.set_version(m.key);
    try {
      engine.create_db(u"y.mdb");
      FAIL();
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.get_level(), 1);
      EXPECT_EQ(std::string(e.what()), std::string("Failed to load Data Access Objects (DAO) support library.\n") +
                                           m.product + " installation is required to proceed\nwith the application.\n");
    }
  }
}

TEST_F(DaoEngine, ComInitialisationAndEngineObjects) {
  // The count may already be above zero when the test starts, so later checks are relative to it.
  int before = com_init_count();
  {
    dao_engine engine(true);  // the caller has initialised COM: the engine leaves it alone
    EXPECT_EQ(com_init_count(), before);
  }
  EXPECT_EQ(com_init_count(), before);
  long objects = dao_stand_in::live_objects();
  {
    dao_engine engine(false);
    // Constructed with false, the engine initialises COM itself and must give that back in its
    // destructor; the last check finds the count where it began.
    EXPECT_EQ(com_init_count(), before + 1);
    engine.set_version(3);
    EXPECT_EQ(dao_stand_in::live_objects(), objects + 1);
    engine.set_version(1);  // the first engine object is released before the second is made
    EXPECT_EQ(dao_stand_in::live_objects(), objects + 1);
    dao_stand_in::set_class_absent(CLSID_DAODBEngine36, true);
    // set_version_if reports the missing class by its result where set_version would throw. The
    // old engine object is gone all the same, so after false the engine has no class and version
    // 4, and the previous selection is not restored.
    EXPECT_FALSE(engine.set_version_if(0));
    EXPECT_EQ(engine.get_version(), 4);
    EXPECT_EQ(dao_stand_in::live_objects(), objects);
    try {
      engine.create_db(u"z.mdb");
      FAIL();
    } catch (const tk_mail_assertion& e) {
      // The whole text is compared, so the module name and number given here must equal those used
      // by create_db.
      EXPECT_EQ(std::string(e.what()), make_err_meggase("dao_engi", 163));
    }
  }
  EXPECT_EQ(com_init_count(), before);
}

TEST_F(DaoEngine, ErrorListWithoutAnEngineObject) {
  dao_engine engine(false);  // no class selected: the error list cannot be read
  try {
    // The constructor of dao_exception reads the error list of the engine. Without one it throws a
    // tk_exception itself, so the dao_exception is never finished and the second handler gets the
    // other type.
    throw dao_exception();
  } catch (const dao_exception&) {
    FAIL() << "a dao_exception without an engine";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.get_level(), 1);
    EXPECT_STREQ(e.what(), "Unknown exception");
  }
}

// The error code is the DAO error number plus 0x10000: 3204, database already exists, becomes
// 68740, and 3024, file not found, becomes 68560. The message is the engine's own text, and the
// level is 0.
TEST_F(DaoEngine, EngineErrorsBecomeDaoExceptions) {
  dao_engine engine(false);
  engine.set_version(0);
  std::unique_ptr<udb_database> db(engine.create_db(u"dup.mdb"));
  try {
    engine.create_db(u"dup.mdb");
    FAIL();
  } catch (const dao_exception& e) {
    EXPECT_EQ(e.get_level(), 0);
    EXPECT_EQ(e.get_error_code(), 0x10000 + 3204);
    EXPECT_STREQ(e.what(), "Database already exists.");
  }
  try {
    engine.open_db(u"missing.mdb", 0x68, u"");
    FAIL();
  } catch (const dao_exception& e) {
    EXPECT_EQ(e.get_error_code(), 0x10000 + 3024);
  }
}

TEST_F(DaoEngine, OpenModeWords) {
  dao_engine engine(false);
  engine.set_version(0);
  auto f = files.add_file(u"m.mdb");
  // The unnamed pointer closes the database at the end of the statement. That matters for the
  // exclusive open further down, as the next open must not meet one that is still held. The flags
  // stay readable in the store's file object afterwards.
  std::unique_ptr<udb_database>(engine.open_db(u"m.mdb", 0x68, u""));
  EXPECT_FALSE(f->last_exclusive);
  EXPECT_FALSE(f->last_read_only);
  std::unique_ptr<udb_database>(engine.open_db(u"m.mdb", 0x11, u""));
  EXPECT_TRUE(f->last_exclusive);
  EXPECT_TRUE(f->last_read_only);
  // From here a missing password is the store's error and arrives as a dao_exception, while the
  // right one opens the file.
  f->password = u"x";
  EXPECT_THROW(engine.open_db(u"m.mdb", 0x68, u""), dao_exception);
  std::unique_ptr<udb_database>(engine.open_db(u"m.mdb", 0x68, u"x"));
  try {
    // A semicolon would end the password inside a connect string and start another setting, here a
    // second pwd. It is refused with level 1, where errors that come from the engine have level 0.
    engine.open_db(u"m.mdb", 0x68, u"x;pwd=y");
    FAIL();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.get_level(), 1);
  }
  dao_engine other(true);  // a second engine while one lives: not the registered one
}

// ---- type maps ------------------------------------------------------------------------------

struct native_case {
  VARTYPE vt;
  int size;
  int reserved;
  short type;
};

class DaoNativeType : public ::testing::TestWithParam<native_case> {};

TEST_P(DaoNativeType, ValueTypeToAccessType) {
  const auto& c = GetParam();
  // The arguments are size, name, value type, not null, identity, default and reserved; only size,
  // type and reserved vary here.
  t_ftd d(c.size, u"f", c.vt, false, false, ole_variant(), c.reserved);
  EXPECT_EQ(dao_field::get_native_type(d), c.type);
}

// Access has no matching unsigned types, so a value goes to the next type that holds its range:
// VT_UI2 to 4 (Long), VT_UI4 to 7 (Double). Text of 1 to 255 characters is 10 (Text); 256, or 0
// for no limit, is 12 (Memo). Byte arrays split at the same limit into 9 and 11. A reserved value
// of 8 turns a VT_BLOB into a Memo.
INSTANTIATE_TEST_SUITE_P(
    Table, DaoNativeType,
    ::testing::Values(native_case{VT_I1, 0, 0, 3}, native_case{VT_I2, 0, 0, 3}, native_case{VT_I4, 0, 0, 4},
                      native_case{VT_UI2, 0, 0, 4}, native_case{VT_R4, 0, 0, 6}, native_case{VT_R8, 0, 0, 7},
                      native_case{VT_DECIMAL, 0, 0, 7}, native_case{VT_UI4, 0, 0, 7}, native_case{VT_I8, 0, 0, 7},
                      native_case{VT_UI8, 0, 0, 7}, native_case{VT_CY, 0, 0, 5}, native_case{VT_DATE, 0, 0, 8},
                      native_case{VT_BOOL, 0, 0, 1}, native_case{VT_UI1, 0, 0, 2}, native_case{VT_BSTR, 1, 0, 10},
                      native_case{VT_BSTR, 255, 0, 10}, native_case{VT_BSTR, 256, 0, 12},
                      native_case{VT_BSTR, 0, 0, 12}, native_case{VT_ARRAY | VT_UI1, 255, 0, 9},
                      native_case{VT_ARRAY | VT_UI1, 256, 0, 11}, native_case{VT_BLOB, 10, 8, 12},
                      native_case{VT_BLOB_OBJECT, 0, 0, 11}));

TEST(DaoTypeMaps, UnknownValueTypesAndTheWayBack) {
  // These types have no field to go to, and get_native_type throws instead of choosing a default
  // type.
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_ERROR)}) {
    t_ftd d(0, u"f", vt, false, false, ole_variant(), 0);
    try {
      dao_field::get_native_type(d);
      FAIL();
    } catch (const ole_type_exception& e) {
      EXPECT_EQ(e.get_level(), 1);
    }
  }
  // The way back is not an inverse. Several Access types share a value type, so a VT_I8 column,
  // stored as type 7, is read back as VT_R8, and types that get_native_type does not yield in its
  // table, such as 19 to 22, are still readable.
  struct {
    short t;
    VARTYPE vt;
  } back[] = {{1, VT_BOOL},
              {2, VT_UI1},
              {3, VT_I2},
              {4, VT_I4},
              {5, VT_CY},
              {6, VT_R4},
              {7, VT_R8},
              {19, VT_R8},
              {20, VT_R8},
              {21, VT_R8},
              {8, VT_DATE},
              {22, VT_DATE},
              {10, VT_BSTR},
              {12, VT_BSTR},
              {9, VT_ARRAY | VT_UI1},
              {15, VT_ARRAY | VT_UI1},
              {18, VT_ARRAY | VT_UI1},
              {101, VT_ARRAY | VT_UI1}};
  for (auto& b : back) EXPECT_EQ(dao_field::get_vartype(b.t), b.vt) << b.t;
}

// ---- value conversion -----------------------------------------------------------------------

TEST(DaoValidVariant, SixtyFourBitAndUnsignedValues) {
  // 2 to the power of 53 plus 1 is the first whole number a double cannot hold. It is rounded to
  // the even neighbour ending in 992, so very large 64-bit values lose their last digit without an
  // error.
  ole_variant big(static_cast<long long>(9007199254740993LL));
  ole_variant r = dao_get_valid_variant(big);
  ASSERT_EQ(r.get_type(), VT_R8);
  EXPECT_EQ(r.src.dblVal, 9007199254740992.0);
  // 65535 does not fit a signed 16-bit value, so the next wider type is needed; likewise
  // 4000000000 below is over 2147483647 and becomes a double.
  ole_variant u2(static_cast<unsigned short>(65535));
  r = dao_get_valid_variant(u2);
  ASSERT_EQ(r.get_type(), VT_I4);
  EXPECT_EQ(r.src.lVal, 65535);
  ole_variant i1(static_cast<signed char>(-5));
  r = dao_get_valid_variant(i1);
  ASSERT_EQ(r.get_type(), VT_I2);
  EXPECT_EQ(r.src.iVal, -5);
  ole_variant u4(static_cast<unsigned int>(4000000000u));
  r = dao_get_valid_variant(u4);
  ASSERT_EQ(r.get_type(), VT_R8);
  EXPECT_EQ(r.src.dblVal, 4000000000.0);
  // VT_EMPTY is the answer for a value that needs no conversion. It does not mean Null, so a
  // caller has to go on with its own value then.
  EXPECT_EQ(dao_get_valid_variant(ole_variant(int(7))).get_type(), VT_EMPTY);
  EXPECT_EQ(dao_get_valid_variant(ole_variant(u"x")).get_type(), VT_EMPTY);
}

// Double quotes are the usual delimiter. A text with only double quotes inside is put in single
// ones. With both kinds inside neither delimiter works, so the inner double quotes become single
// ones: a'b"c is stored as "a'b'c", and the original text cannot be got back.
TEST(DaoQuoting, DefaultTexts) {
  EXPECT_EQ(dao_schema_initializer::quote_def_value(u"abc"), u"\"abc\"");
  EXPECT_EQ(dao_schema_initializer::quote_def_value(u"a\"b"), u"'a\"b'");
  EXPECT_EQ(dao_schema_initializer::quote_def_value(u"a'b"), u"\"a'b\"");
  EXPECT_EQ(dao_schema_initializer::quote_def_value(u"a'b\"c"), u"\"a'b'c\"");
}

TEST(DaoBstr, FromNarrowAndWideText) {
  dao_bstr empty(std::string(""));
  EXPECT_EQ(empty.str(), u"");
  // Two bytes and three bytes make two characters, so a conversion byte by byte would give 5 here.
  dao_bstr multi(std::string("\xC3\xA4\xE2\x82\xAC"));  // two characters in UTF-8
  EXPECT_EQ(multi.str().size(), 2u);
  dao_bstr wide(std::u16string(u"abc"));
  EXPECT_EQ(SysStringLen(wide), 3u);
}

// ---- naming rules ---------------------------------------------------------------------------

TEST(DaoNaming, AccessRules) {
  // An empty schema, so no name is taken until add_existing_name enters it.
  udb_schema none;
  dao_fn_validator v(none);
  EXPECT_FALSE(v.is_acceptable(u"a.b"));
  EXPECT_EQ(v.get_safe_name(u"a.b"), u"a_b");
  v.add_existing_name(u"a_b");
  // A name that is taken gets a five-digit number, counted up from 00000 until the result is free.
  EXPECT_EQ(v.get_safe_name(u"a.b"), u"a_b00000");
  v.add_existing_name(u"a_b00000");
  EXPECT_EQ(v.get_safe_name(u"a.b"), u"a_b00001");
  // Nothing usable is left of this name, so the number alone becomes the name.
  EXPECT_EQ(v.get_safe_name(u"[ ]"), u"00000");
  EXPECT_FALSE(v.is_acceptable(u" x"));
  EXPECT_FALSE(v.is_acceptable(u"x "));
  EXPECT_FALSE(v.is_acceptable(u""));
  // Outer blanks are cut off, not replaced by an underscore. The shortened name can then meet an
  // existing one, and the number is added as for the others.
  EXPECT_EQ(v.get_safe_name(u" x"), u"x");
  v.add_existing_name(u"x");
  EXPECT_EQ(v.get_safe_name(u" x"), u"x00000");
  // Each text is three characters long, which the message below relies on when it copies bad to
  // bad + 3.
  for (const char16_t* bad : {u"a`b", u"a!b", u"a[b", u"a]b", u"a/b", u"a'b", u"a\tb"})
    EXPECT_FALSE(v.is_acceptable(bad)) << std::string(bad, bad + 3).c_str();
  // A colon is allowed in a field name but not in an index name, as the index validator shows at
  // the end.
  EXPECT_TRUE(v.is_acceptable(u"a:b"));

  // A table of the target with another case is acceptable and used as it is.
  dao_tn_validator tn({u"DEPT"}, {u"EMP"});
  EXPECT_TRUE(tn.is_acceptable(u"Emp"));

  udb_indexes ixs;
  dao_in_validator in(ixs);
  EXPECT_FALSE(in.is_acceptable(u"a:b"));
  EXPECT_EQ(in.get_safe_name(u"a:b"), u"a_b");
}

TEST(DaoNaming, LengthAndControlCharacters) {
  udb_schema none;
  dao_fn_validator v(none);
  // 64 characters is the longest name Access takes. 70 are cut to 64 while that name is free; once
  // it is taken the cut is at 59, which is 64 less the five digits. The 59 characters are tried
  // without a number first, and only then is 00000 added, which gives 64 again.
  std::u16string n64(64, u'n'), n70(70, u'n');
  EXPECT_TRUE(v.is_acceptable(n64));
  EXPECT_FALSE(v.is_acceptable(n70));
  EXPECT_EQ(v.get_safe_name(n70), n64);
  v.add_existing_name(n64);
  // Cut to leave room for the number.
  EXPECT_EQ(v.get_safe_name(n70), std::u16string(59, u'n'));
  v.add_existing_name(std::u16string(59, u'n'));
  EXPECT_EQ(v.get_safe_name(n70), std::u16string(59, u'n') + u"00000");
  // The literal is split because the b would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(v.get_safe_name(u"a\x01"
                            u"b"),
            u"a_b");
}

// ---- tables and records ---------------------------------------------------------------------

class DaoWriter : public DaoEngine {
 protected:
  void SetUp() override {
    // The base goes first: it installs the store factory that create_db needs, and takes the
    // object count before this engine exists.
    DaoEngine::SetUp();
    engine = std::make_unique<dao_engine>(false);
    engine->set_version(0);
    db.reset(static_cast<dao_database*>(engine->create_db(u"w.mdb").release()));
  }
  void TearDown() override {
    // Database, then engine, then the base, which expects every object of both to be gone.
    db.reset();
    engine.reset();
    DaoEngine::TearDown();
  }
  // The schema holds plain pointers, and owned keeps the fields alive. Clearing the schema to
  // describe another table is therefore fine, and the earlier fields live until the fixture ends.
  t_ftd* add(int size, const std::u16string& name, VARTYPE vt, bool not_null = false, bool identity = false,
             ole_variant def = ole_variant(), int reserved = 0) {
    owned.push_back(std::make_unique<t_ftd>(size, name, vt, not_null, identity, def, reserved));
    schema.push_back(owned.back().get());
    return owned.back().get();
  }
  // Reads the definition straight from the store, so a check does not depend on the reading half
  // agreeing with the writer. An index past the last column throws.
  const dao_store::column& column(const char16_t* table, size_t i) {
    return files.files[u"w.mdb"]->find(table)->def.columns.at(i);
  }
  std::unique_ptr<dao_engine> engine;
  std::unique_ptr<dao_database> db;
  std::vector<std::unique_ptr<t_ftd>> owned;
  udb_schema schema;
};

TEST_F(DaoWriter, CreatesFieldsWithTypesFlagsAndDefaults) {
  add(10, u"NAME", VT_BSTR, true, false, ole_variant(u"a'b\"c"));
  // Identity is asked for on a Long, an Integer and a Double. Access numbers only Long fields, so
  // the other two become ordinary fields and REAL still keeps its default of 2.5.
  add(0, u"ID", VT_I4, true, true);
  add(0, u"SMALL", VT_I2, false, true);
  add(0, u"REAL", VT_R8, false, true, ole_variant(2.5));
  // The reserved value chooses the form of a date default. 9 stores Now() in place of the given
  // moment, 10 stores Date() even though no default is given, and 11 keeps the moment as quoted
  // text.
  add(0, u"CREATED", VT_DATE, false, false, ole_variant(u"2001-02-03 04:05:06"), 9);
  add(0, u"DAY", VT_DATE, false, false, ole_variant(), 10);
  add(0, u"WHEN", VT_DATE, false, false, ole_variant(u"2001-02-03 04:05:06"), 11);
  // A default that cannot be read as a date is dropped, and the field is still made.
  add(0, u"BAD", VT_DATE, false, false, ole_variant(u"not a date"));
  add(0, u"BIG", VT_I8, false, false, ole_variant(static_cast<long long>(9007199254740993LL)));
  add(300, u"MEMO", VT_BSTR, false, false, ole_variant(u""));
  add(16, u"a.b", VT_ARRAY | VT_UI1);
  std::unique_ptr<udb_recordset> rs(db->create_table(u"T1", schema, udb_indexes()));
  ASSERT_TRUE(rs);

  EXPECT_EQ(column(u"T1", 0).type, 10);
  EXPECT_EQ(column(u"T1", 0).size, 10);
  EXPECT_TRUE(column(u"T1", 0).required);
  // Zero length has to be allowed on a required text field, because a Null for such a field is
  // stored as empty text.
  EXPECT_TRUE(column(u"T1", 0).allow_zero_length);
  EXPECT_EQ(column(u"T1", 0).default_value.value_or(u""), u"\"a'b'c\"");
  EXPECT_TRUE(column(u"T1", 1).auto_increment);
  EXPECT_FALSE(column(u"T1", 2).auto_increment);  // identity only on Long
  EXPECT_FALSE(column(u"T1", 3).auto_increment);
  EXPECT_EQ(column(u"T1", 3).default_value.value_or(u""), u"2.5");
  EXPECT_EQ(column(u"T1", 4).default_value.value_or(u""), u"Now()");
  EXPECT_EQ(column(u"T1", 5).default_value.value_or(u""), u"Date()");
  EXPECT_EQ(column(u"T1", 6).default_value.value_or(u""), u"\"2001-02-03 04:05:06\"");
  EXPECT_FALSE(column(u"T1", 7).default_value.has_value());
  EXPECT_EQ(column(u"T1", 8).default_value.value_or(u""), u"9007199254740992");
  EXPECT_EQ(column(u"T1", 9).type, 12);
  EXPECT_FALSE(column(u"T1", 9).default_value.has_value());
  EXPECT_EQ(column(u"T1", 10).name, u"a_b");
  EXPECT_EQ(column(u"T1", 10).type, 9);

  // The generated name is in the names map; the schema read back has every field.
  EXPECT_EQ(db->get_names_map().get_fn_mapped_name(u"T1", u"a.b", true), u"a_b");
  // All eleven fields are there, so neither a dropped default nor a changed name costs a field.
  EXPECT_EQ(rs->get_schema().size(), 11u);
  EXPECT_TRUE(db->is_table_exist(u"t1"));
}

// A RAW column's dump default (hex digits) is a byte value, which a binary field cannot
// hold as a default: it is left out, and the table is created with its other defaults.
TEST_F(DaoWriter, BinaryDefaultIsLeftOutAndTheTableCreated) {
  add(30, u"GOWNER", VT_BSTR, false, false, ole_variant(u"PUBLIC"));
  add(4, u"FLAG", VT_BLOB, false, false, ole_variant::from_wstring(u"00000000", VT_BLOB));
  add(16, u"RAWS", VT_ARRAY | VT_UI1, false, false, ole_variant::from_wstring(u"0A0B", VT_ARRAY | VT_UI1));
  add(0, u"STATUS", VT_I4, false, false, ole_variant(int32_t(7)));
  // Makes sure the hex text did give a default; otherwise its absence later would prove nothing.
  ASSERT_NE(schema[1]->default_value.get_type(), VT_EMPTY);
  std::unique_ptr<udb_recordset> rs(db->create_table(u"REPCAT$_REPCAT", schema, udb_indexes()));
  ASSERT_TRUE(rs);
  EXPECT_EQ(column(u"REPCAT$_REPCAT", 0).default_value.value_or(u""), u"\"PUBLIC\"");
  EXPECT_FALSE(column(u"REPCAT$_REPCAT", 1).default_value.has_value());
  EXPECT_FALSE(column(u"REPCAT$_REPCAT", 2).default_value.has_value());
  EXPECT_EQ(column(u"REPCAT$_REPCAT", 3).default_value.value_or(u""), u"7");
  EXPECT_EQ(rs->get_schema().size(), 4u);
}

TEST_F(DaoWriter, ExistingNamesAndAppendMode) {
  add(5, u"A", VT_BSTR);
  std::unique_ptr<udb_recordset>(db->create_table(u"T", schema, udb_indexes()));
  // No name was changed, so both a missing map and an empty one are right.
  EXPECT_TRUE(db->get_names_map().get_table_map(u"T") == nullptr || db->get_names_map().get_table_map(u"T")->empty());
  // Names are compared without case, so t meets T. In a database just created this is an
  // assertion; after reopening with open_db the same call merges into the table instead.
  EXPECT_THROW(db->create_table(u"t", schema, udb_indexes()), tk_mail_assertion);
  // Deleting frees the name, and the same table can be created again at once.
  EXPECT_TRUE(db->delete_tab(u"T"));
  EXPECT_FALSE(db->is_table_exist(u"T"));
  std::unique_ptr<udb_recordset>(db->create_table(u"T", schema, udb_indexes()));
  EXPECT_THROW(db->delete_tab(u"none"), tk_mail_assertion);
  EXPECT_THROW(db->get_table(u"none", 2), tk_mail_assertion);
  db.reset();

  // Merging into the table of an earlier run finds renamed fields under their new names.
  schema.clear();
  add(5, u"x.y", VT_BSTR);
  db.reset(static_cast<dao_database*>(engine->create_db(u"merge.mdb").release()));
  std::unique_ptr<udb_recordset>(db->create_table(u"M", schema, udb_indexes()));
  // The names map goes with this object, so the second run has to work out for itself that x.y is
  // stored under another name. The record further down still uses the source name.
  db.reset();
  db.reset(static_cast<dao_database*>(engine->open_db(u"merge.mdb", 0x68, u"").release()));
  std::unique_ptr<udb_recordset> rs(db->create_table(u"M", schema, udb_indexes()));
  udb_record rec;
  rec.push_back(std::make_unique<udb_field>(u"x.y", 5, ole_variant(u"abc"), false, false));
  rs->append_record(rec);
  EXPECT_EQ(files.files[u"merge.mdb"]->find(u"M")->rows.size(), 1u);
}

TEST_F(DaoWriter, AppendsRecordsWithNullsAndTooLargeValues) {
  add(10, u"T", VT_BSTR, true);
  add(0, u"N", VT_I4, true);
  add(0, u"B", VT_I8);
  add(255, u"W", VT_BSTR);
  add(255, u"W2", VT_BSTR);
  std::unique_ptr<udb_recordset> rs(db->create_table(u"R", schema, udb_indexes()));
  std::vector<std::string> notices;
  // The sink is global and captures a local vector by reference, so it has to be removed before
  // the test ends.
  dao_recordset::set_notice_sink([&](const tk_exception& e, bool) { notices.push_back(e.what()); });
  // The two texts of 250 characters exceed this limit together, but either one alone fits.
  files.files[u"w.mdb"]->max_row = 700;

  // Fields are built in the order and number of the table's columns, as a record with another
  // count is refused.
  auto record = [](ole_variant t, ole_variant n, ole_variant b, ole_variant w1, ole_variant w2) {
    auto* r = new udb_record;
    r->push_back(std::make_unique<udb_field>(u"T", 10, t, true, false));
    r->push_back(std::make_unique<udb_field>(u"N", 0, n, true, false));
    r->push_back(std::make_unique<udb_field>(u"B", 0, b, false, false));
    r->push_back(std::make_unique<udb_field>(u"W", 255, w1, false, false));
    r->push_back(std::make_unique<udb_field>(u"W2", 255, w2, false, false));
    return std::unique_ptr<udb_record>(r);
  };
  // 2 to the power of 40 is beyond a Long, so this shows that B really takes the wider value.
  auto ok = record(ole_variant(u"x"), ole_variant(int(1)), ole_variant(static_cast<long long>(1LL << 40)),
                   ole_variant(), ole_variant());
  rs->append_record(*ok);

  // Null into a not-null number field: the engine's required-field error, nothing kept pending.
  auto null_number = record(ole_variant(), ole_variant(), ole_variant(), ole_variant(), ole_variant());
  try {
    rs->append_record(*null_number);
    FAIL();
  } catch (const dao_exception& e) {
    EXPECT_EQ(e.get_error_code(), 0x10000 + 3314);
    EXPECT_EQ(e.get_level(), 0);
  }
  // A record that no longer fits: the last big value becomes Null, with a notice.
  std::u16string big(250, u'w');
  auto too_large = record(ole_variant(u"y"), ole_variant(int(2)), ole_variant(), ole_variant(big), ole_variant(big));
  rs->append_record(*too_large);
  // One notice only: clearing W2 already makes the row fit, so W is kept. The record counts as
  // stored, and append_record does not throw.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("W2"), std::string::npos);
  // A value that cannot be stored in its field.
  auto bad = record(ole_variant(u"z"), ole_variant(u"many"), ole_variant(), ole_variant(), ole_variant());
  // The type of the exception is left open; what matters is that the record fails and adds no row.
  EXPECT_ANY_THROW(rs->append_record(*bad));

  udb_record short_rec;
  short_rec.push_back(std::make_unique<udb_field>(u"T", 10, ole_variant(u"q"), true, false));
  try {
    // One field against five columns is found as a difference in structure, and no row is left
    // behind.
    rs->append_record(short_rec);
    FAIL();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.get_level(), 0);
    EXPECT_STREQ(e.what(), "The structures of data source does not conform to the destination table.");
  }
  dao_recordset::set_notice_sink(nullptr);

  const auto& rows = files.files[u"w.mdb"]->find(u"R")->rows;
  // Of five appends only the first and the shortened one are stored, so a failed append must not
  // leave a half-filled row that the next one completes.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2].kind(), jet::value_kind::dbl);  // VT_I8 stored as a double
  EXPECT_EQ(rows[1][3].as_text(), big);
  EXPECT_TRUE(rows[1][4].is_null());
  EXPECT_EQ(rs->get_records_count(), 2);
}

// Access keeps a default of at most 255 characters, quotes included: a longer one is left
// out with a notice of the table, and the table is made.
TEST_F(DaoWriter, OverlongTextDefaultIsLeftOutWithANotice) {
  // The two quotes count: 253 characters make 255 and fit, 254 make 256 and do not. The size of
  // 4000 rules out the field length as the cause.
  add(4000, u"FITS", VT_BSTR, false, false, ole_variant(std::u16string(253, u'f')));
  add(4000, u"LONG", VT_BSTR, false, false, ole_variant(std::u16string(254, u'l')));
  std::vector<std::pair<std::string, bool>> notices;
  dao_recordset::set_notice_sink([&](const tk_exception& e, bool of_record) {
    EXPECT_EQ(e.get_level(), 0);
    notices.emplace_back(e.what(), of_record);
  });
  std::unique_ptr<udb_recordset> rs(db->create_table(u"D", schema, udb_indexes()));
  // Removed before the first ASSERT, which returns from the test on failure and would leave the
  // sink with a reference to a dead vector.
  dao_recordset::set_notice_sink(nullptr);
  ASSERT_TRUE(rs);
  EXPECT_EQ(column(u"D", 0).default_value.value_or(u"").size(), 255u);
  EXPECT_FALSE(column(u"D", 1).default_value.has_value());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(
      notices[0].first,
      "The default value of column 'LONG' is longer than Access keeps (255 characters); the column has no default.");
  // False marks a notice about the table; none of its records is concerned.
  EXPECT_FALSE(notices[0].second);
}

// Merging into a table whose columns stand in another order: each value is stored under the
// column of its name.
TEST_F(DaoWriter, MergedValuesFollowTheirNames) {
  add(10, u"PHONE", VT_BSTR);
  add(10, u"COMPANY", VT_BSTR);
  add(0, u"ID", VT_I4);
  std::unique_ptr<udb_recordset>(db->create_table(u"S", schema, udb_indexes()));
  // open_db runs before reset drops the old database, so both are open for a moment, which the
  // shared mode allows.
  db.reset(static_cast<dao_database*>(engine->open_db(u"w.mdb", 0x68, u"").release()));
  // Only the pointers in the schema change places. The stored table keeps PHONE, COMPANY, ID, so
  // storing by position would put 7 into PHONE.
  std::swap(schema[0], schema[2]);  // ID, COMPANY, PHONE
  std::unique_ptr<udb_recordset> rs(db->create_table(u"S", schema, udb_indexes()));
  udb_record rec;
  rec.push_back(std::make_unique<udb_field>(u"ID", 0, ole_variant(int32_t(7)), false, false));
  rec.push_back(std::make_unique<udb_field>(u"COMPANY", 10, ole_variant(u"Speedy"), false, false));
  rec.push_back(std::make_unique<udb_field>(u"PHONE", 10, ole_variant(u"555"), false, false));
  rs->append_record(rec);
  const auto& rows = files.files[u"w.mdb"]->find(u"S")->rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].as_text(), u"555");
  EXPECT_EQ(rows[0][1].as_text(), u"Speedy");
  EXPECT_EQ(rows[0][2].as_int(), 7);
}

// Failures that every later record of the table would meet are told apart from one
// record's failure.
TEST_F(DaoWriter, RefusalsOfTheWholeTable) {
  add(10, u"A", VT_BSTR);
  add(10, u"B", VT_BSTR);
  std::unique_ptr<udb_recordset>(db->create_table(u"S", schema, udb_indexes()));
  db.reset(static_cast<dao_database*>(engine->open_db(u"w.mdb", 0x69, u"").release()));  // read-only
  std::unique_ptr<udb_recordset> rs(db->get_table(u"S", 8));
  udb_record one;
  // One field against two columns. A later record of the same source would have the same shape, so
  // the failure is reported for the table.
  one.push_back(std::make_unique<udb_field>(u"A", 10, ole_variant(u"a"), false, false));
  try {
    rs->append_record(one);
    FAIL();
  } catch (const dao_table_exception& e) {
    EXPECT_EQ(e.get_level(), 0);
    EXPECT_FALSE(e.full);
  }
  // The record now fits the table, and what remains is the read-only database: DAO error 3027 plus
  // 0x10000. Neither refusal sets full.
  one.push_back(std::make_unique<udb_field>(u"B", 10, ole_variant(u"b"), false, false));
  try {
    rs->append_record(one);
    FAIL();
  } catch (const dao_table_exception& e) {
    EXPECT_EQ(e.get_error_code(), 0x10000 + 3027);
    EXPECT_FALSE(e.full);
  }
}

// A text field has an empty value to put in place of Null. A number has none, and the same case
// there ends in error 3314.
TEST_F(DaoWriter, NullIntoNotNullTextStoresEmptyText) {
  add(10, u"T", VT_BSTR, true);
  std::unique_ptr<udb_recordset> rs(db->create_table(u"E", schema, udb_indexes()));
  udb_record rec;
  rec.push_back(std::make_unique<udb_field>(u"T", 10, ole_variant(), true, false));
  rs->append_record(rec);
  const auto& rows = files.files[u"w.mdb"]->find(u"E")->rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].as_text(), u"");
}

TEST_F(DaoWriter, IndexesAndRelationships) {
  add(0, u"ID", VT_I4, true);
  add(10, u"a.b", VT_BSTR);
  add(300, u"M", VT_BSTR);
  udb_indexes ixs;
  ixs.push_back(udb_index(u"PK", true, true, {u"ID"}));
  // Index columns are given by source name and must follow the renaming of the field, so the index
  // is made on a_b.
  ixs.push_back(udb_index(u"IX", false, false, {u"a.b"}));
  ixs.push_back(udb_index(u"ix2:x", false, false, {u"ID", u"a.b"}));
  // Size 300 makes M a Memo, which gets no index here, and GONE names a column that does not
  // exist. Both are left out without an exception, so three of five remain.
  ixs.push_back(udb_index(u"MEMO", false, false, {u"M"}));
  ixs.push_back(udb_index(u"GONE", false, false, {u"NOPE"}));
  std::unique_ptr<udb_recordset> rs(db->create_table(u"P", schema, ixs));
  const auto& made = files.files[u"w.mdb"]->find(u"P")->def.indexes;
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1].columns[0], u"a_b");
  EXPECT_EQ(made[2].name, u"ix2_x");
  EXPECT_EQ(rs->get_indexes().size(), 3u);
  rs.reset();

  schema.clear();
  add(0, u"REF", VT_I4);
  std::unique_ptr<udb_recordset>(db->create_table(u"C", schema, udb_indexes()));
  udb_relationships rels;
  // The referencing table comes first, then the referenced one, while the generated name has them
  // the other way round: FK_P_C. P already has a unique index on ID through its primary key.
  rels.push_back(udb_relationship(u"C", u"P", {u"REF"}, {u"ID"}, u""));
  db->create_relationships(rels);
  ASSERT_EQ(files.files[u"w.mdb"]->relationships.size(), 1u);
  EXPECT_EQ(files.files[u"w.mdb"]->relationships[0].name, u"FK_P_C");

  // A referenced table without a unique index on the columns gets one, named "ui_...";
  // a second one within the same second gets a name of its own.
  schema.clear();
  add(0, u"K1", VT_I4);
  add(0, u"K2", VT_I4);
  std::unique_ptr<udb_recordset>(db->create_table(u"Q", schema, udb_indexes()));
  udb_relationships more;
  more.push_back(udb_relationship(u"C", u"Q", {u"REF"}, {u"K1"}, u""));
  more.push_back(udb_relationship(u"C", u"Q", {u"REF"}, {u"K2"}, u""));
  // All three relate C to Q and would share the generated name FK_Q_C, so two get names by hand.
  more[1].fk_name = u"FK_Q_C2";
  // The referenced column does not exist, so this relationship is skipped and the others are still
  // made: one from before and two new ones make three. No index is added for it either.
  more.push_back(udb_relationship(u"C", u"Q", {u"REF"}, {u"NOPE"}, u""));
  more[2].fk_name = u"FK_Q_C3";
  db->create_relationships(more);
  const auto& q = files.files[u"w.mdb"]->find(u"Q")->def.indexes;
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].name.substr(0, 4), u"ui_Q");
  EXPECT_NE(q[0].name, q[1].name);
  EXPECT_TRUE(q[0].unique);
  EXPECT_EQ(files.files[u"w.mdb"]->relationships.size(), 3u);

  // The result is held to 64 characters by cutting the table name: 3 for the prefix and 49 of the
  // 60 letters leave 12 for the part that makes the name unique.
  EXPECT_EQ(dao_database::gen_ui_name(std::u16string(60, u't')).size(), 64u);
  EXPECT_EQ(dao_database::gen_ui_name(std::u16string(60, u't')).substr(0, 52), u"ui_" + std::u16string(49, u't'));
}

}  // namespace

// An open Access database (see dao_db.h).
#include "DAO/dao_db.h"

#include <cstdio>
#include <memory>

#include "DAO/dao_engi.h"
#include "DAO/dao_ftyp.h"
#include "DAO/dao_recs.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "platform/unicode/uni_case.h"
#include "platform/win/win_time.h"

namespace {

// Reads an Access database through DAO into the table, view and relationship lists held by
// udb_database, and creates, opens, deletes and links tables in it. The dao_database constructor
// fills those lists, sending the text of stored queries through dao_rewrite_query, which applies
// word_rules and the replace functions to whatever lies outside literals and brackets. Later calls
// go through src and tdfs obtained there, so calls that reach the engine must come before close().
// Opening a table or query means building a query definition, opening it and wrapping the result
// in a dao_recordset. Relationships that fail go to one reporter function, shared by the whole
// process.
std::function<void(const std::u16string&, const tk_exception&)>& error_reporter() {
  static std::function<void(const std::u16string&, const tk_exception&)> r;
  return r;
}

// Compares one UTF-16 unit with one other, so a match has exactly as many units as the pattern.
// The replace functions depend on this when they cut pattern.size() units out of the text.
bool same_unit(char16_t a, char16_t b) { return a == b || uni_fold(a) == uni_fold(b); }

// Tests the unit to the left of a match, to see whether the match starts inside a longer word: the
// "len" in "Slen(" has an "S" before it and is left alone. The right side has a test of its own,
// ends_word.
bool is_alnum(char16_t c) {
  if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  if (c < 0x80) return false;
  // Letters outside ASCII: anything that has a case, and the CJK and other scripts' letters
  // are treated as word characters too.
  return uni_fold(c) != c || (c >= 0x00C0 && c != 0x00D7 && c != 0x00F7);
}

// The "(" belongs in this list because many of the rules rename functions: in "Len(x)" the name is
// followed directly by the bracket.
bool ends_word(char16_t c) { return c == u' ' || c == u'(' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The whole-word rules of the rewrite; asc only as a function name (followed by "(").
struct word_rule {
  const char16_t* from;
  const char16_t* to;
  // True sends the rule through replace_function_no_case. The rule for asc needs it, since a plain
  // word match would also turn the sort keyword in "ORDER BY x ASC" into "ascii".
  bool function_only;
};
// The rules are applied one after another to the same text. No result here is itself a pattern of
// another row, so the order of the rows has no effect; a new row should keep to that, or its
// result may be rewritten a second time.
const word_rule word_rules[] = {
    {u"alike", u"like", false},   {u"asc", u"ascii", true},       {u"chr", u"char", false},
    {u"clng", u"round", false},   {u"iif", u"if", false},         {u"lcase", u"lower", false},
    {u"left$", u"left", false},   {u"len", u"length", false},     {u"mid$", u"mid", false},
    {u"nz", u"ifnull", false},    {u"right$", u"right", false},   {u"sqr", u"sqrt", false},
    {u"stdev", u"stddev", false}, {u"strcomp", u"strcmp", false}, {u"ucase", u"upper", false},
};

// Renames a word only where "(" follows, with spaces or tabs allowed between: "Asc (x)" becomes
// "ascii (x)" and the space stays. The pattern must not be empty, because an empty one is found at
// every position.
std::u16string replace_function_no_case(const std::u16string& text, const std::u16string& pattern,
                                        const std::u16string& replacement) {
  std::u16string s = text;
  size_t pos = 0;
  while (auto m = dao_find_no_case(s, pattern, pos)) {
    size_t at = *m, end = at + pattern.size();
    bool starts = at == 0 || !is_alnum(s[at - 1]);
    size_t k = end;
    while (k < s.size() && (s[k] == u' ' || s[k] == u'\t')) ++k;
    if (starts && k < s.size() && s[k] == u'(') {
      s.replace(at, pattern.size(), replacement);
      pos = at + replacement.size();
    } else {
      // Only one unit is skipped after a rejected match, so that a valid match overlapping it is
      // still found.
      pos = at + 1;
    }
  }
  return s;
}

// The rewrite of one stretch of SQL outside literals and bracketed names.
std::u16string rewrite_code(const std::u16string& code) {
  std::u16string s = code;
  // Each rule scans the whole stretch, working on the result of the rules before it. The start and
  // end of the stretch count as word boundaries, so a word standing directly against a literal or
  // a bracketed name still qualifies.
  for (const auto& r : word_rules)
    s = r.function_only ? replace_function_no_case(s, r.from, r.to) : dao_replace_words_no_case(s, r.from, r.to);
  s = dao_replace_all_no_case(s, u"<>", u"!=");
  // Only the clause itself goes; the spaces around it and a closing ";" stay in the text.
  s = dao_replace_all_no_case(s, u"WITH OWNERACCESS OPTION", u"");
  return s;
}

}  // namespace

// Returns the index of the first match at or after start. An empty pattern matches at start
// itself, which is why the two public replace functions return early for one: their loops would
// otherwise find a match forever.
std::optional<size_t> dao_find_no_case(const std::u16string& text, const std::u16string& pattern, size_t start) {
  if (start > text.size()) return std::nullopt;
  if (pattern.empty()) return start;
  // The bound is written as a sum because the sizes are unsigned: text.size() - pattern.size()
  // would wrap round to a huge number for a pattern longer than the text.
  for (size_t i = start; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && same_unit(text[i + k], pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::nullopt;
}

std::u16string dao_replace_all_no_case(const std::u16string& text, const std::u16string& pattern,
                                       const std::u16string& replacement) {
  if (pattern.empty()) return text;
  std::u16string s = text;
  size_t pos = 0;
  while (auto m = dao_find_no_case(s, pattern, pos)) {
    s.replace(*m, pattern.size(), replacement);
    // Go on after the replacement, so that a replacement holding the pattern cannot repeat.
    pos = *m + replacement.size();
  }
  return s;
}

// Replaces the pattern only where no word character stands before it and the text's end, white
// space or "(" comes after it. With the rule len to length, "Len(a)" becomes "length(a)", while an
// existing "length(a)" is left alone because "g" follows the "len".
std::u16string dao_replace_words_no_case(const std::u16string& text, const std::u16string& pattern,
                                         const std::u16string& replacement) {
  if (pattern.empty()) return text;
  std::u16string s = text;
  size_t pos = 0;
  while (auto m = dao_find_no_case(s, pattern, pos)) {
    size_t at = *m, end = at + pattern.size();
    bool starts = at == 0 || !is_alnum(s[at - 1]);
    bool ends = end == s.size() || ends_word(s[end]);
    if (starts && ends) {
      s.replace(at, pattern.size(), replacement);
      pos = at + replacement.size();
    } else {
      pos = at + 1;
    }
  }
  return s;
}

std::u16string dao_rewrite_query(const std::u16string& sql) {
  // "]![" joins two bracketed names: rewritten wherever it stands outside a literal.
  std::u16string out;
  // Collects plain SQL until a literal, a bracketed name or the end of the text is reached. For
  // example, SELECT Len([Name]) FROM T WHERE A<>'x<>y' becomes SELECT length([Name]) FROM T WHERE
  // A!='x<>y': the name and the literal are copied unchanged.
  std::u16string code;
  size_t i = 0;
  // Has to run before a literal or bracketed name is copied to out, otherwise the parts would come
  // out in the wrong order.
  auto flush = [&] {
    out += rewrite_code(code);
    code.clear();
  };
  while (i < sql.size()) {
    char16_t c = sql[i];
    if (c == u'\'' || c == u'"') {
      flush();
      // A doubled quote stands for a quote inside the literal, so the search goes on behind the
      // pair. In 'it''s' the quote at index 3 is followed by another at 4, and the literal ends at
      // index 6.
      size_t end = sql.find(c, i + 1);
      while (end != std::u16string::npos && end + 1 < sql.size() && sql[end + 1] == c) end = sql.find(c, end + 2);
      // An unclosed literal runs to the end of the text and is copied as it is, leaving nothing
      // more to scan.
      if (end == std::u16string::npos) end = sql.size() - 1;
      out += sql.substr(i, end - i + 1);
      i = end + 1;
    } else if (c == u'[') {
      flush();
      size_t end = sql.find(u']', i + 1);
      if (end == std::u16string::npos) end = sql.size() - 1;
      out += sql.substr(i, end - i + 1);
      i = end + 1;
      // At this point i is just behind the "]". Only the "!" is consumed, so the next round starts
      // at the "[" and copies the second name in the usual way: [Orders]![ID] becomes
      // [Orders].[ID].
      if (i + 1 < sql.size() && sql[i] == u'!' && sql[i + 1] == u'[') {
        out += u'.';
        ++i;
      }
    } else {
      code += c;
      ++i;
    }
  }
  flush();
  return out;
}

// Replaces the reporter for every database in the process. An empty function removes it, and
// create_relationships then turns to the error handler or, without one, to the trace log.
void dao_database::set_error_reporter(std::function<void(const std::u16string&, const tk_exception&)> r) {
  error_reporter() = std::move(r);
}

// Lets init_fkeys leave out relationships that touch Access's own navigation pane tables. The
// comparison ignores case.
bool dao_database::is_internal_table(const std::u16string& name) {
  for (const char16_t* n : {u"MSysNavPaneGroups", u"MSysNavPaneGroupCategories", u"MSysNavPaneGroupToObjects"})
    if (uni_equal_no_case(name, n)) {
      tk_wtrace(2, u"%s is a system/internal tables", name.c_str());
      return true;
    }
  return false;
}

// ---- construction ---------------------------------------------------------------------------

dao_database::dao_database(const std::u16string& path, DAODatabase* db, uint32_t mode)
    : udb_database(path, mode, false) {
  tk_wtrace(2, u"dao_database::dao_database( %s, mode=%d )", path.c_str(), int(mode));
  if (db == nullptr) throw tk_mail_assertion("dao_db", 59);
  // The caller keeps its own reference. This one belongs to the object, and src gives it back on
  // release.
  db->AddRef();
  src.attach(db);
  dao_check(src->get_TableDefs(&tdfs), tdfs);
  short count = 0;
  dao_check(tdfs->get_Count(&count));
  for (short i = 0; i < count; ++i) {
    dao_arg idx = dao_arg::ui2(USHORT(i));
    ole_com_ptr<_DAOTableDef> td;
    dao_check(tdfs->get_Item(idx.v, &td), td);
    dao_bstr name;
    dao_check(td->get_Name(&name));
    LONG attr = 0;
    dao_check(td->get_Attributes(&attr));
    uint32_t a = uint32_t(attr);
    if (a & (0x40000000u | 0x20000000u)) {
      // Linked tables, also ODBC links, are another database's tables.
      tk_wtrace(2, u"Skip linked table '%s'", name.str().c_str());
    } else if (a & 0x80000002u) {
      tk_wtrace(2, u"Skip system table '%s'", name.str().c_str());
    } else {
      tk_wtrace(2, u"Got table: '%s'", name.str().c_str());
      tables.push_back(name.str());
    }
  }
  tk_trace(2, "Right before extracting queries/vews");
  // A failure to read queries or foreign keys does not stop the database from opening: a
  // dao_exception is traced and what was read before it stays in the lists. Other exception types
  // still leave the constructor.
  if (!(mode & 0x80)) {
    try {
      init_views();
    } catch (const dao_exception& e) {
      tk_trace(2, "ERROR1:\n%s", e.what());
    }
  }
  tk_trace(2, "Right before extracting FKs");
  // Either of the two bits is enough to skip the foreign keys. A database fresh from
  // dao_engine::create_db has mode 0x72, where 0x72 & 0x60 is 0x60 and 0x72 & 0x80 is 0, so its
  // queries are read and its relationships are not.
  if (!(mode & 0x60)) {
    try {
      init_fkeys();
    } catch (const dao_exception& e) {
      tk_trace(3, "ERROR2:\n%s", e.what());
    }
  }
  tk_trace(2, "dao_database::ctor - END");
}

void dao_database::close() {
  tk_trace(1, "dao_database::close");
  // A second call finds src empty and does nothing.
  if (src.empty()) return;
  tdfs.release();
  qdfs.release();
  const HRESULT hr = src->Close();
  // Released before the result is tested, so that the destructor does not close the database again
  // when the exception below is thrown. The exception can still read the error, since it asks the
  // engine and not this database.
  src.release();
  if (FAILED(hr)) throw dao_exception();
}

dao_database::~dao_database() {
  tk_trace(1, "dao_database::~dao_database");
  if (!src.empty()) src->Close();
  tk_trace(1, "dao_database::~dao_database - END");
  tdfs.release();
  qdfs.release();
  src.release();
}

// ---- tables ---------------------------------------------------------------------------------

std::unique_ptr<udb_recordset> dao_database::create_table(const std::u16string& tname, const udb_schema& schema,
                                                          const udb_indexes& indexes) {
  tk_wtrace(2, u"dao_database::create_table (%s)", tname.c_str());
  if (mode & UDB_MODE_READ_ONLY) throw tk_mail_assertion("dao_db", 153);
  if (is_table_exist(tname)) {
    if (!(mode & UDB_MODE_APPEND)) throw tk_mail_assertion("dao_db", 159);
    // Merging: the same field naming as when the table was made, so that fields renamed by an
    // earlier run are found under their generated names.
    dao_schema_initializer naming(nullptr, schema);
    // A map already recorded for the table is kept, and a schema that needed no renaming adds
    // none.
    if (!naming.get_name_map().empty() && names_map.get_table_map(tname) == nullptr) {
      tk_wtrace(2, u"udb_names_map::add_fn_map(%s)", tname.c_str());
      names_map.add_fn_map(tname, naming.get_name_map().pairs());
    }
    return get_table(tname, 8);
  }
  dao_arg name{tname};
  dao_arg attr = dao_arg::i4(0);
  dao_arg empty{std::u16string()};
  dao_arg empty2{std::u16string()};
  ole_com_ptr<_DAOTableDef> td;
  dao_check(src->CreateTableDef(name.v, attr.v, empty.v, empty2.v, &td), td);
  dao_schema_initializer fields(td.get(), schema);
  // The fields must be in the definition before the index initializer runs, because it works from
  // them and from the names they were given.
  fields.initialize();
  dao_indexes_initializer ixs(td.get(), fields, indexes, fields.get_name_map());
  ixs.initialize();
  tk_trace(1, "Right before Append");
  // The definition is built apart from the database, and this call adds it with its fields and
  // indexes in one go. If a step before it throws, the table is neither added nor listed.
  dao_check(tdfs->Append(td.get()));
  // Needed before the get_table call below, which refuses a name that is_table_exist does not
  // know.
  tables.push_back(tname);
  tk_wtrace(2, u"udb_names_map::add_fn_map(%s)", tname.c_str());
  if (names_map.get_table_map(tname) == nullptr) names_map.add_fn_map(tname, fields.get_name_map().pairs());
  return get_table(tname, 2);
}

bool dao_database::delete_tab(const std::u16string& tname) {
  tk_wtrace(1, u"dao_database::delete_tab(%s)", tname.c_str());
  if (mode & UDB_MODE_READ_ONLY) throw tk_mail_assertion("dao_db", 203);
  if (!is_table_exist(tname)) throw tk_mail_assertion("dao_db", 204);
  dao_bstr name(tname);
  // The engine deletes first. If it refuses, dao_check throws and the base class's record of the
  // table stays as it was.
  dao_check(tdfs->Delete(name));
  return udb_database::delete_tab(tname);
}

std::unique_ptr<udb_recordset> dao_database::get_table(const std::u16string& tname, uint32_t option) {
  tk_wtrace(2, u"dao_database::get_table(%s, %d)", tname.c_str(), int(option));
  if (!is_table_exist(tname)) {
    tk_wtrace(2, u"Table '%s' does not exists", tname.c_str());
    throw tk_mail_assertion("dao_db", 298);
  }
  if (tdfs.empty()) throw tk_mail_assertion("dao_db", 308);
  // Jet has no escape for "]" inside a bracketed name: such a name is never put into SQL.
  if (tname.find(u']') != std::u16string::npos)
    throw tk_exception(u"The table name '" + tname + u"' cannot be used in a query.", 1);
  std::u16string sql = u"SELECT * FROM [" + tname + u"]";
  dao_arg key{tname};
  ole_com_ptr<_DAOTableDef> td;
  dao_check(tdfs->get_Item(key.v, &td), td);
  tk_trace(1, "Right after tdfs->getItem");
  LONG attr = 0;
  dao_check(td->get_Attributes(&attr));
  // Linked and system tables give a null result, not an exception, so callers have to test for it,
  // as create_relationships does.
  if (uint32_t(attr) & (0x40000000u | 0x20000000u | 0x80000002u)) return nullptr;
  dao_arg qname{std::u16string()};
  dao_arg qsql{sql};
  ole_com_ptr<_DAOQueryDef> qd;
  dao_check(src->CreateQueryDef(qname.v, qsql.v, &qd), qd);
  tk_trace(1, "Right after src->CreateQueryDef");
  dao_arg type = dao_arg::i2(dbOpenDynaset);
  dao_arg opts = dao_arg::i2((option & UDB_MODE_READ_ONLY) ? dbReadOnly : dbAppendOnly);
  dao_arg lock;
  ole_com_ptr<DAORecordset> rs;
  dao_check(qd->OpenRecordset(type.v, opts.v, lock.v, &rs), rs);
  return std::make_unique<dao_recordset>(this, tname, rs.get(), td.get());
}

// ---- queries --------------------------------------------------------------------------------

void dao_database::init_views() {
  tk_trace(2, "dao_database::init_views");
  dao_check(src->get_QueryDefs(&qdfs), qdfs);
  short count = 0;
  dao_check(qdfs->get_Count(&count));
  tk_trace(2, "Got %d queries", int(count));
  for (short i = 0; i < count; ++i) {
    dao_arg idx = dao_arg::ui2(USHORT(i));
    ole_com_ptr<_DAOQueryDef> qd;
    dao_check(qdfs->get_Item(idx.v, &qd), qd);
    dao_bstr name, sql;
    dao_check(qd->get_Name(&name));
    tk_wtrace(2, u"Got query name: '%s'", name.str().c_str());
    dao_check(qd->get_SQL(&sql));
    tk_wtrace(2, u"Got query SQL: '%s'", sql.str().c_str());
    // The name is kept as Access has it; only the SQL text is rewritten.
    views.push_back({name.str(), dao_rewrite_query(sql.str())});
  }
}

// Reads one row per column pair from MSysRelationships and joins the rows of one relationship into
// a single udb_relationship. This needs the ORDER BY: a relationship is taken as finished as soon
// as another name appears, so its rows have to be adjacent.
void dao_database::init_fkeys() {
  tk_trace(2, "dao_database::init_fkeys");
  dao_arg qname{std::u16string()};
  dao_arg qsql{
      std::u16string(u"SELECT szRelationship, szColumn, szObject, szReferencedObject, szReferencedColumn, grbit FROM "
                     u"MSysRelationships ORDER BY szRelationship")};
  ole_com_ptr<_DAOQueryDef> qd;
  dao_check(src->CreateQueryDef(qname.v, qsql.v, &qd), qd);
  dao_arg type = dao_arg::i2(dbOpenDynaset);
  dao_arg opts = dao_arg::i2(dbReadOnly);
  dao_arg lock;
  ole_com_ptr<DAORecordset> rs;
  dao_check(qd->OpenRecordset(type.v, opts.v, lock.v, &rs), rs);
  VARIANT_BOOL eof = 0;
  dao_check(rs->get_EOF(&eof));
  // MoveFirst fails on an empty recordset, and a database without relationships is a normal case.
  if (!eof) dao_check(rs->MoveFirst());

  bool have = false;
  std::u16string cur_name;
  LONG cur_grbit = 0;
  udb_relationship cur;
  // Stores the relationship collected so far. It does nothing before the first row, when have is
  // still false, so the loop can call it at each change of name without a special case.
  auto complete = [&] {
    if (!have) return;
    have = false;
    if (is_internal_table(cur.fk_table) || is_internal_table(cur.pk_table)) return;
    std::u16string rule;
    // A grbit of 0x1100 has both bits set and gives " ON DELETE CASCADE ON UPDATE CASCADE"; with
    // neither bit set the rule stays empty.
    if (cur_grbit & 0x1000) rule += u" ON DELETE CASCADE";
    if (cur_grbit & 0x100) rule += u" ON UPDATE CASCADE";
    udb_relationship r(cur.fk_table, cur.pk_table, cur.fk_columns, cur.pk_columns, rule);
    // The name is generated against the relationships already in the list. The name Access stores
    // serves only to group the rows.
    r.fk_name = udb_relationships::gen_relship_name(relationships, r);
    relationships.push_back(r);
  };
  for (;;) {
    dao_check(rs->get_EOF(&eof));
    if (eof) break;
    tk_trace(1, "Reading next record from MSysRelationships");
    ole_com_ptr<DAOFields> fields;
    dao_check(rs->get_Fields(&fields), fields);
    dao_record row(fields.get());
    if (row.size() != 6) throw tk_mail_assertion("dao_db", 557);
    std::u16string rel = row[0]->to_wstring();
    if (have && uni_equal_no_case(rel, cur_name)) {
      tk_wtrace(2, u"'%s' is a multi-column FK", rel.c_str());
    } else {
      complete();
      have = true;
      cur_name = rel;
      cur_grbit = row[5]->to_long();
      cur = udb_relationship();
      cur.fk_table = row[2]->to_wstring();
      cur.pk_table = row[3]->to_wstring();
    }
    // Both lists grow together, so equal positions form a pair. Two rows of one relationship with
    // the columns A to X and B to Y give fk_columns A, B and pk_columns X, Y.
    cur.fk_columns.push_back(row[1]->to_wstring());
    cur.pk_columns.push_back(row[4]->to_wstring());
    tk_wtrace(2, u"rels_name=%s, src=%s.%s, dest=%s.%s, grbit=%08X", rel.c_str(), cur.fk_table.c_str(),
              row[1]->to_wstring().c_str(), cur.pk_table.c_str(), row[4]->to_wstring().c_str(), unsigned(cur_grbit));
    dao_check(rs->MoveNext());
  }
  // No change of name follows the last relationship, so it has to be stored here.
  complete();
}

std::unique_ptr<udb_recordset> dao_database::get_query(const std::u16string& qname, const std::u16string& sql,
                                                       uint32_t option) {
  tk_wtrace(2, u"dao_database::get_query(%s, %s, %d)", qname.c_str(), sql.c_str(), int(option));
  dao_arg n{std::u16string()};
  dao_arg s{sql};
  ole_com_ptr<_DAOQueryDef> qd;
  dao_check(src->CreateQueryDef(n.v, s.v, &qd), qd);
  // A dynaset knows its full number of records only once its last record has been visited, so the
  // number comes from a separate counting query.
  uint32_t count = get_records_count(sql);
  dao_arg type = dao_arg::i2(dbOpenDynaset);
  dao_arg opts = dao_arg::i2((option & UDB_MODE_READ_ONLY) ? dbReadOnly : dbAppendOnly);
  dao_arg lock;
  ole_com_ptr<DAORecordset> rs;
  dao_check(qd->OpenRecordset(type.v, opts.v, lock.v, &rs), rs);
  return std::make_unique<dao_recordset>(this, qname, sql, rs.get(), qd.get(), count);
}

uint32_t dao_database::get_records_count(const std::u16string& sql) {
  // Access keeps a ";" (and a line end) at the end of a stored query's text.
  std::u16string inner = sql;
  // The text goes inside brackets, where a ";" would end the statement too early. "SELECT * FROM
  // T;" with a line end is cut to "SELECT * FROM T" and counted as "select count(*) from (SELECT *
  // FROM T)".
  while (!inner.empty() &&
         (inner.back() == u' ' || inner.back() == u'\r' || inner.back() == u'\n' || inner.back() == u'\t'))
    inner.pop_back();
  if (!inner.empty() && inner.back() == u';') inner.pop_back();
  dao_arg n{std::u16string()};
  dao_arg s{u"select count(*) from (" + inner + u")"};
  ole_com_ptr<_DAOQueryDef> qd;
  dao_check(src->CreateQueryDef(n.v, s.v, &qd), qd);
  dao_arg type = dao_arg::i2(dbOpenDynaset);
  dao_arg opts = dao_arg::i2(dbReadOnly);
  dao_arg lock;
  ole_com_ptr<DAORecordset> rs;
  dao_check(qd->OpenRecordset(type.v, opts.v, lock.v, &rs), rs);
  dao_check(rs->MoveFirst());
  ole_com_ptr<DAOFields> fields;
  dao_check(rs->get_Fields(&fields), fields);
  dao_record row(fields.get());
  if (row.size() == 0) return 0;
  int64_t v = row[0]->to_i8();
  return v < 0 ? 0 : uint32_t(v);
}

// Opens the query for real and reports only whether that worked. A query without records passes
// too, since no record is read. Results are tested directly instead of through dao_check, and
// exceptions also become false.
bool dao_database::test_query(const std::u16string& sql) {
  tk_wtrace(2, u"dao_database::test_query(%s)", sql.c_str());
  try {
    dao_arg n{std::u16string()};
    dao_arg s{sql};
    ole_com_ptr<_DAOQueryDef> qd;
    if (FAILED(src->CreateQueryDef(n.v, s.v, &qd)) || qd.empty()) return false;
    dao_arg type = dao_arg::i2(dbOpenDynaset);
    dao_arg opts = dao_arg::i2(dbDenyWrite);
    dao_arg lock;
    ole_com_ptr<DAORecordset> rs;
    if (FAILED(qd->OpenRecordset(type.v, opts.v, lock.v, &rs)) || rs.empty()) return false;
    rs->Close();
    return true;
  } catch (...) {
    return false;
  }
}

// ---- relationships --------------------------------------------------------------------------

std::u16string dao_database::gen_ui_name(const std::u16string& table) {
  tk_wtrace(2, u"dao_database::gen_ui_name(%s)", table.c_str());
  SYSTEMTIME st{};
  GetLocalTime(&st);
  char buf[32];
  // Six fields of two digits each fill exactly the 12 characters copied below; the year is reduced
  // to its last two digits for that.
  std::snprintf(buf, sizeof buf, "%02u%02u%02u%02u%02u%02u", unsigned(st.wYear % 100), unsigned(st.wMonth),
                unsigned(st.wDay), unsigned(st.wHour), unsigned(st.wMinute), unsigned(st.wSecond));
  std::u16string t(buf, buf + 12);
  tk_wtrace(2, u"buf=%s", t.c_str());
  std::u16string r = u"ui_" + table;
  // Cutting at 52 leaves room for the 12 digits within the 64 characters Access allows for a name.
  // A table name of 70 characters gives 73 with the prefix, is cut to 52 and ends at 64.
  if (r.size() > 52) r.resize(52);
  return r + t;
}

void dao_database::create_relationships(const udb_relationships& list) {
  tk_trace(2, "dao_database::create_relationships");
  if (mode & UDB_MODE_APPEND) {
    tk_trace(3, "Foreign keys are not converted in append mode");
    return;
  }
  ole_com_ptr<DAORelations> rels;
  dao_check(src->get_Relations(&rels), rels);
  for (const udb_relationship& r : list) {
    tk_wtrace(3, u"Processing '%s'", r.fk_name.c_str());
    try {
      std::unique_ptr<udb_recordset> pk(get_table(r.pk_table, 1));
      if (!pk) continue;
      tk_trace(1, "udb_indexes::has_index_on_fields");
      const udb_schema& pks = pk->get_schema();
      bool missing = false;
      // Checked ahead because the code below looks up each of these columns in the schema to get
      // its type.
      for (const auto& c : r.pk_columns) missing = missing || !pks.find_field(c);
      if (missing) {
        tk_wtrace(2, u"Relationship '%s' names a column its table lacks, left out", r.fk_name.c_str());
        continue;
      }
      const udb_index* found = nullptr;
      for (const udb_index& ix : pk->get_indexes())
        if (ix.starts_with_fields(r.pk_columns)) {
          found = &ix;
          break;
        }
      ole_com_ptr<_DAOIndex> new_index;
      ole_com_ptr<DAOIndexes> pk_indexes;
      // Access accepts an enforced relationship only if the referenced columns have a unique
      // index. The new index is merely prepared here; it joins the table further down, once the
      // recordset is closed.
      if (!found || !(found->unique || found->primary)) {
        tk_wtrace(2, u"Table %s does not have unique index on FK columns, add it", r.pk_table.c_str());
        dao_arg key{r.pk_table};
        ole_com_ptr<_DAOTableDef> td;
        dao_check(tdfs->get_Item(key.v, &td), td);
        dao_check(td->get_Indexes(&pk_indexes), pk_indexes);
        // A name not yet used by an index of the table (two relationships within one second
        // would otherwise get the same one).
        std::u16string name = gen_ui_name(r.pk_table);
        for (int n = 1; pk->get_indexes().find(name) >= 0; ++n) {
          std::u16string base = gen_ui_name(r.pk_table);
          std::u16string suffix = u"_" + std::u16string(1, char16_t(u'0' + n % 10));
          // The base is cut to 62 characters so that a suffix such as "_1" still fits within 64.
          // At most ten names are made, "_1" to "_9" and finally "_0".
          name = base.substr(0, 64 - suffix.size()) + suffix;
          if (n > 9) break;
        }
        tk_wtrace(2, u"Gen.name=%s", name.c_str());
        dao_arg iname{name};
        dao_check(td->CreateIndex(iname.v, &new_index), new_index);
        tk_trace(2, "Step #1");
        ole_com_ptr<DAOIndexFields> ifs = dao_index_fields(new_index.get());
        tk_trace(2, "Step #2");
        for (const auto& c : r.pk_columns) {
          tk_wtrace(2, u"\tProcess unique index field %s", c.c_str());
          dao_append_index_field(new_index.get(), ifs.get(), c, pks.get_field2(c));
        }
        dao_check(new_index->put_Primary(VARIANT_FALSE));
        dao_check(new_index->put_Unique(VARIANT_TRUE));
      }
      tk_trace(2, "Step #3");
      dao_arg rname{r.fk_name};
      dao_arg rt{r.pk_table};
      dao_arg rft{r.fk_table};
      dao_arg ra = dao_arg::i4(0);
      ole_com_ptr<_DAORelation> rel;
      // The referenced table comes first and the table holding the foreign key second.
      dao_check(src->CreateRelation(rname.v, rt.v, rft.v, ra.v, &rel), rel);
      tk_trace(2, "Step #4");
      ole_com_ptr<DAOFields> rfields;
      dao_check(rel->get_Fields(&rfields), rfields);
      if (r.fk_columns.size() != r.pk_columns.size()) throw tk_mail_assertion("dao_db", 449);
      for (size_t i = 0; i < r.fk_columns.size(); ++i) {
        tk_wtrace(1, u"Adding fields (%s,%s)", r.fk_columns[i].c_str(), r.pk_columns[i].c_str());
        // Each relation field carries the name and type of the referenced column; the foreign
        // key's column is attached to it as ForeignName.
        const t_ftd& d = pks.get_field2(r.pk_columns[i]);
        dao_arg cn{r.pk_columns[i]};
        dao_arg ct = dao_arg::i4(dao_field::get_native_type(d));
        dao_arg cs = dao_arg::i4(0);
        ole_com_ptr<_DAOField> f;
        dao_check(rel->CreateField(cn.v, ct.v, cs.v, &f), f);
        dao_bstr fk(r.fk_columns[i]);
        f->put_ForeignName(fk);
        dao_check(rfields->Append(f.get()));
      }
      // The recordset has to be closed before the table's structure can change, as the engine
      // needs the table for itself. pks and found point into pk and must not be used after this.
      pk.reset();
      // The index goes in before the relation, which depends on it.
      if (!new_index.empty()) dao_check(pk_indexes->Append(new_index.get()));
      dao_check(rels->Append(rel.get()));
    } catch (const dao_exception& e) {
      tk_trace(2, "ERROR:\n%s", e.what());
      // Reported at level 0 with the relationship's name as context; the next one is made.
      if (error_reporter()) {
        error_reporter()(r.fk_name, e);
      } else if (error_handler* h = error_handler::try_instance()) {
        h->set_context(r.fk_name);
        h->handle(e, false);
      } else {
        tk_trace(3, "%s", e.what());
      }
    } catch (const ole_type_exception& e) {
      // A relationship over a column whose type Access cannot hold is left out.
      tk_wtrace(2, u"Relationship '%s' left out: %s", r.fk_name.c_str(),
                std::u16string(e.what(), e.what() + std::char_traits<char>::length(e.what())).c_str());
    }
  }
}

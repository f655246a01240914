// Recogniser for the engine's fixed SQL forms (see dao_sql.h).
#include "platform/dao/dao_sql.h"

namespace dao_sql {

const char16_t* const relationship_columns[6] = {u"szRelationship",     u"szColumn",           u"szObject",
                                                 u"szReferencedObject", u"szReferencedColumn", u"grbit"};

namespace {

class scanner {
 public:
  explicit scanner(const std::u16string& s) : m_s(s) {}

  void skip_blanks() {
    while (m_pos < m_s.size() && is_blank(m_s[m_pos])) ++m_pos;
  }
  bool at_end() {
    skip_blanks();
    return m_pos >= m_s.size();
  }
  // A keyword or identifier of ASCII letters, matched without regard to case and ending at a
  // character that cannot continue a word.
  bool word(const char* w) {
    skip_blanks();
    size_t p = m_pos;
    for (const char* c = w; *c; ++c, ++p) {
      if (p >= m_s.size() || lower(m_s[p]) != lower(static_cast<char16_t>(*c))) return false;
    }
    if (p < m_s.size() && is_word_char(m_s[p])) return false;
    m_pos = p;
    return true;
  }
  bool symbol(char16_t c) {
    skip_blanks();
    if (m_pos < m_s.size() && m_s[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  // "[name]": the name is everything up to the first "]"; it may not be empty.
  std::optional<std::u16string> bracketed() {
    skip_blanks();
    if (m_pos >= m_s.size() || m_s[m_pos] != u'[') return std::nullopt;
    size_t close = m_s.find(u']', m_pos + 1);
    if (close == std::u16string::npos || close == m_pos + 1) return std::nullopt;
    std::u16string name = m_s.substr(m_pos + 1, close - m_pos - 1);
    if (name.find(u'[') != std::u16string::npos) return std::nullopt;
    m_pos = close + 1;
    return name;
  }
  size_t pos() const { return m_pos; }
  void set_pos(size_t p) { m_pos = p; }

 private:
  static bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
  static bool is_word_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
  }
  static char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

  const std::u16string& m_s;
  size_t m_pos = 0;
};

std::optional<statement> parse_select(scanner& sc, bool nested);

// The end of a statement: the closing parenthesis of a nested one, or the end of the text
// after an optional ";".
bool statement_end(scanner& sc, bool nested) {
  if (nested) return true;
  sc.symbol(u';');
  return sc.at_end();
}

std::optional<statement> parse_select(scanner& sc, bool nested) {
  if (!sc.word("select")) return std::nullopt;
  size_t after_select = sc.pos();
  // SELECT * FROM [name]
  if (sc.symbol(u'*')) {
    if (!sc.word("from")) return std::nullopt;
    auto name = sc.bracketed();
    if (!name || !statement_end(sc, nested)) return std::nullopt;
    statement st;
    st.what = kind::select_table;
    st.table = *name;
    return st;
  }
  // select count(*) from (<statement>)
  sc.set_pos(after_select);
  if (sc.word("count")) {
    if (!sc.symbol(u'(') || !sc.symbol(u'*') || !sc.symbol(u')') || !sc.word("from") || !sc.symbol(u'('))
      return std::nullopt;
    auto inner = parse_select(sc, true);
    if (!inner) return std::nullopt;
    sc.symbol(u';');  // Access keeps a ";" at the end of a stored query's text
    if (!sc.symbol(u')') || !statement_end(sc, nested)) return std::nullopt;
    statement st;
    st.what = kind::count;
    st.inner = std::make_shared<statement>(std::move(*inner));
    return st;
  }
  // The MSysRelationships select.
  sc.set_pos(after_select);
  static const char* const cols[6] = {"szRelationship",     "szColumn",           "szObject",
                                      "szReferencedObject", "szReferencedColumn", "grbit"};
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && !sc.symbol(u',')) return std::nullopt;
    if (!sc.word(cols[i])) return std::nullopt;
  }
  if (!sc.word("from") || !sc.word("MSysRelationships") || !sc.word("order") || !sc.word("by") ||
      !sc.word("szRelationship") || !statement_end(sc, nested))
    return std::nullopt;
  statement st;
  st.what = kind::select_relationships;
  return st;
}

}  // namespace

std::optional<statement> parse(const std::u16string& sql) {
  scanner sc(sql);
  return parse_select(sc, false);
}

}  // namespace dao_sql

// The Field objects: type rules, the members of indexes and relations, lookup in a list.
#include "platform/dao/dao_field.h"

namespace dao_model {

// Sorts out field types and their sizes, turns a caller's VARIANTs into a column, and finds the
// field_impl behind a COM pointer or a list position. The field collections call as_field on
// Append and find_field on lookup, and both give back borrowed pointers without adding a
// reference. A failed lookup is reported as S_FALSE, so the caller picks the DAO error number.
bool known_type(long t) { return (t >= 1 && t <= 12) || (t >= 15 && t <= 22); }

int32_t fixed_size(int t) {
  switch (t) {
    case 1:
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 6: return 4;
    case 5:
    case 7:
    case 8:
    case 16:
    case 21:
    case 22: return 8;
    case 15: return 16;
    case 19:
    case 20: return 17;
    case 11:
    case 12: return 0;
    default: return -1;
  }
}

bool member_column(const VARIANT& name, const VARIANT& type, const VARIANT& size, column& c) {
  if (!dao_values::variant_text(name, c.name)) return false;
  long t = 0, s = 0;
  if (dao_values::variant_long(type, t)) c.type = int(t);
  if (dao_values::variant_long(size, s)) c.size = int32_t(s);
  return true;
}

field_impl* as_field(IDispatch* d) {
  if (!d) return nullptr;
  return dynamic_cast<field_impl*>(static_cast<IUnknown*>(d));
}

HRESULT find_field(const field_list& l, const VARIANT& index, field_impl*& out) {
  long i;
  std::u16string name;
  out = nullptr;
  // A numeric index is settled here and never retried as a name: with 3 items, index 3 gives
  // S_FALSE.
  if (dao_values::variant_index(index, i)) {
    if (i < 0 || size_t(i) >= l.items.size()) return S_FALSE;
    out = l.items[size_t(i)].get();
    return S_OK;
  }
  if (!dao_values::variant_text(index, name)) return S_FALSE;
  for (auto& f : l.items)
    if (uni_equal_no_case(f->col().name, name)) {
      out = f.get();
      return S_OK;
    }
  return S_FALSE;
}

}  // namespace dao_model

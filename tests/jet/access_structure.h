// A structural dump of an Access file, decoded with the engine's own readers: page 0
// (with the masked area unmasked), the free-page map, one table's definition field by
// field, its catalog row with the property blob's layout, its access entries, its data
// and long-value pages. Each line is "key = value", so two files line up by key; the
// comparison tests and the jet_compare program share it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jet/jet_bytes.h"
#include "jet/jet_database.h"
#include "jet/jet_file.h"
#include "jet/jet_lval.h"
#include "jet/jet_page.h"
#include "jet/jet_rows.h"
#include "jet/jet_tdef.h"
#include "jet/jet_text.h"
#include "jet/jet_usage_map.h"

namespace jet_test {

using dump_lines = std::vector<std::pair<std::string, std::string>>;

// Writes each byte as two lowercase digits with one space between bytes and none at the end, so
// {0x0a, 0xff} gives "0a ff" and a length of 0 gives an empty string. The caller must make sure
// that n bytes can be read at p.
inline std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    if (i) s += ' ';
    s += b;
  }
  return s;
}

// The 64-bit parameter makes a uint8_t print as a number rather than a character. A negative
// argument would wrap to a huge value, so signed fields are cast to their own unsigned width
// before they get here.
inline std::string num(uint64_t v) { return std::to_string(v); }
// No padding: 0 gives "0x0". The longest result, "0x" with 16 digits and the terminator, takes 19
// of the 24 bytes.
inline std::string hexnum(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// The page-0 bytes 0x18.. as stored before masking.
inline std::vector<uint8_t> unmasked_header(jet::file& f) {
  const jet::format& F = f.fmt();
  auto p0 = f.read(0);
  // The mask is taken off a copy, so the page obtained from the file keeps its stored bytes. The
  // copy is the whole page, which lets callers index it with plain page-0 offsets.
  std::vector<uint8_t> b(p0->begin(), p0->end());
  const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  // RC4 XORs a key stream over the data, so the call that masks also unmasks. The stream has to
  // start exactly at the mask offset; one byte off would garble the whole range.
  jet::rc4_apply(key, std::span<uint8_t>(b.data() + F.header_mask_offset, F.header_mask_len));
  return b;
}

// A usage map row described: type, start page (inline), its pages.
inline std::string map_text(jet::file& f, uint32_t ptr) {
  // A row pointer holds the page number above its low byte, which selects the row: 0x503 is row 3
  // of page 5. Zero means that there is no map.
  if (ptr == 0) return "none";
  auto rb = jet::read_row(f, ptr);
  // An empty row has no type byte and is shown as type 255.
  std::string s = "row " + num(rb.bytes.size()) + "b type " + num(rb.bytes.empty() ? 255 : rb.bytes[0]);
  // The start page is a 32-bit number right after the type byte, hence the minimum of 5 bytes.
  // Maps of another type get no start in the text.
  if (!rb.bytes.empty() && rb.bytes[0] == 0 && rb.bytes.size() >= 5) s += " start " + num(jet::get_u32(&rb.bytes[1]));
  auto pages = jet::read_usage_map(f, ptr);
  s += " pages [";
  for (size_t i = 0; i < pages.size(); ++i) s += (i ? " " : "") + num(pages[i]);
  return s + "] on page " + num(ptr >> 8) + " owner " + num(jet::get_u32(f.read(ptr >> 8)->data() + 4));
}

// The layout of a property blob: chunks, the name list, each entry's flag and type.
// Text of a blob or definition in the file's form (UCS-2, or code-page bytes in Jet 3).
inline std::string text_of(const jet::format& F, const uint8_t* p, size_t n) {
  // The length n counts bytes, not characters. Code-page text is decoded as 1252 whatever code
  // page the file's header declares.
  return jet::to_utf8(jet::decode_text(F, std::span<const uint8_t>(p, n), 1252));
}

// Walks the chunks that follow a 4-byte signature. Property entries refer to their names by index,
// so the name list has to come before the chunks that use it. A bad chunk length ends the walk
// with a damaged_at line, and the lines already written stay.
inline void dump_props(const jet::format& F, const std::vector<uint8_t>& b, const std::string& k, dump_lines& out) {
  if (b.size() < 4) {
    out.push_back({k, b.empty() ? "null" : "short"});
    return;
  }
  out.push_back({k + ".signature", hex(b.data(), 4)});
  std::vector<std::string> names;
  size_t at = 4;
  int chunk = 0;
  while (at + 6 <= b.size()) {
    // A chunk starts with a 32-bit length, which counts these 6 header bytes too, and a 16-bit
    // type.
    uint32_t len = jet::get_u32(&b[at]);
    uint16_t type = jet::get_u16(&b[at + 4]);
    // A length below 6 could not cover the chunk's own header, and a zero would keep the loop on
    // the same spot for ever.
    if (len < 6 || at + len > b.size()) {
      out.push_back({k + ".damaged_at", num(at)});
      return;
    }
    std::string ck = k + ".chunk" + num(chunk++);
    out.push_back({ck + ".type", hexnum(type)});
    size_t p = at + 6, end = at + len;
    if (type == 0x80) {
      std::string all;
      while (p + 2 <= end) {
        // Each name is a 16-bit byte count followed by the text, so a name of 10 bytes moves p by
        // 12. The count is limited to what the blob still holds before the text is decoded.
        uint16_t n = jet::get_u16(&b[p]);
        names.push_back(text_of(F, &b[p + 2], std::min<size_t>(n, b.size() - p - 2)));
        all += (all.empty() ? "" : ",") + names.back();
        p += 2 + n;
      }
      out.push_back({ck + ".names", all});
    } else {
      // The header length is measured from its own first byte, so adding it to p lands on the
      // first entry whatever the length of the object name inside.
      uint32_t hlen = jet::get_u32(&b[p]);
      uint16_t nlen = jet::get_u16(&b[p + 4]);
      std::string obj = text_of(F, &b[p + 6], std::min<size_t>(nlen, b.size() - p - 6));
      out.push_back({ck + ".object", "'" + obj + "' header " + num(hlen)});
      p += hlen;
      while (p + 8 <= end) {
        uint16_t elen = jet::get_u16(&b[p]);
        // An entry has 8 fixed bytes: its length, the ddl flag at 2, the type at 3, the name index
        // at 4 and the value length at 6. A smaller length cannot be stepped over, so the rest of
        // this chunk is left out.
        if (elen < 8) break;
        uint16_t ni = jet::get_u16(&b[p + 4]);
        uint16_t vlen = jet::get_u16(&b[p + 6]);
        // An index outside the name list is shown as "#" and the number instead of ending the
        // dump.
        std::string name = ni < names.size() ? names[ni] : "#" + num(ni);
        // Types 10 and 12 are shown as quoted text, the others as at most 16 bytes of hex. The
        // "len" in the line is still the full stored length.
        std::string v = b[p + 3] == 10 || b[p + 3] == 12 ? "" : hex(&b[p + 8], std::min<size_t>(vlen, 16));
        if (b[p + 3] == 10 || b[p + 3] == 12)
          v = "'" + text_of(F, &b[p + 8], std::min<size_t>(vlen, b.size() - p - 8)) + "'";
        out.push_back(
            {ck + "." + name, "ddl " + num(b[p + 2]) + " type " + num(b[p + 3]) + " len " + num(vlen) + " " + v});
        p += elen;
      }
    }
    // Steps by the chunk's own length, not by where p stopped, so a chunk left early does not
    // shift the next one.
    at += len;
  }
}

inline void dump_header(jet::file& f, dump_lines& out) {
  // Raw bytes come from this unmasked copy, while decoded values such as the code page come from
  // the engine's header. Keys with two hex offsets name an inclusive range: 18_37 is 32 bytes.
  auto b = unmasked_header(f);
  const auto& h = f.header();
  out.push_back({"hdr.version", num(h.version_byte)});
  out.push_back({"hdr.15_17", hex(&b[0x15], 3)});
  out.push_back({"hdr.18_37", hex(&b[0x18], 32)});
  out.push_back({"hdr.38_3b", hex(&b[0x38], 4)});
  out.push_back({"hdr.code_page", num(h.code_page)});
  out.push_back({"hdr.db_key", num(h.db_key)});
  const jet::format& F = f.fmt();
  out.push_back({"hdr.engine_word", hex(&b[F.hdr_engine_word], 4)});
  out.push_back({"hdr.sort", hex(&b[F.hdr_sort_order], F.has_sort_version ? 4 : 2)});
  out.push_back({"hdr.7a_97", hex(&b[0x7A], 0x98 - 0x7A)});
  out.push_back({"hdr.98_9f", hex(&b[0x98], 8)});
  out.push_back({"hdr.tail_first", hex(&b[F.hdr_tail], 2)});
  // Only the number of nonzero bytes from 0xA0 up to the format's tail offset is reported, so 0
  // means that the whole stretch is zero.
  size_t nz = 0;
  for (size_t i = 0xA0; i < F.hdr_tail; ++i)
    if (b[i]) ++nz;
  out.push_back({"hdr.a0_dff_nonzero", num(nz)});
  // The date is copied bytewise because its offset need not be aligned for a double. Formats
  // without the field report 0.
  double d;
  if (F.has_creation_date) std::memcpy(&d, &b[F.hdr_creation_date], 8);
  else d = 0;
  out.push_back({"hdr.creation_date", std::to_string(d)});
  // The password field (Jet 4 / ACE): 40 bytes XORed with the creation date's whole
  // days, repeated; an empty password leaves only that mask.
  if (f.fmt().unicode) {
    uint8_t mask[4];
    // The cast drops the time of day: 45000.5 becomes 45000, or 0xAFC8. Going through int32_t
    // keeps a date before day 0 defined, which a direct conversion of a negative double to
    // unsigned would not be.
    jet::put_u32(mask, uint32_t(int32_t(d)));
    size_t plain = 0;
    for (size_t i = 0; i < 40; ++i)
      if ((b[0x42 + i] ^ mask[i % 4]) != 0) ++plain;
    out.push_back({"hdr.password_nonzero", num(plain)});
  }
  out.push_back({"file.pages", num(f.page_count())});
  auto p1 = f.read(1);
  auto info = jet::decode_data_page(f.fmt(), *p1, 1);
  std::string rows;
  // Each row is shown as size@offset, with the offset word as stored, flag bits included.
  for (const auto& r : info.rows) rows += (rows.empty() ? "" : ",") + num(r.size()) + "@" + hexnum(r.raw);
  out.push_back({"page1.owner", num(jet::get_u32(p1->data() + 4))});
  out.push_back({"page1.b8_11", hex(p1->data() + 8, 4)});
  out.push_back({"page1.rows", rows});
  out.push_back({"page1.free", num(info.free_space)});
  if (!info.rows.empty()) {
    const auto& r0 = info.rows[0];
    out.push_back({"page1.row0.head", hex(p1->data() + r0.start, 5)});
    // The map's bytes are already at hand here, so they are decoded directly instead of through a
    // row pointer as in map_text.
    auto pages = jet::decode_usage_map(f, std::span<const uint8_t>(p1->data() + r0.start, r0.size()));
    uint32_t free_count = uint32_t(pages.size());
    out.push_back({"page1.row0.listed", num(free_count)});
  }
}

// Serves data pages and long-value pages alike; k is the key prefix that tells them apart.
inline void dump_data_page(jet::file& f, uint32_t pg, const std::string& k, dump_lines& out) {
  const jet::format& F = f.fmt();
  auto p = f.read(pg);
  auto info = jet::decode_data_page(F, *p, pg);
  // Adds up everything the page accounts for: the part before the offset table, 2 bytes per row in
  // the table, and the rows themselves. Three rows of 100 bytes on a 4096-byte page whose table
  // starts at 14 use 14 + 6 + 300 = 320, which leaves 3776 to compare with the stored free space.
  uint32_t used = F.dp_row_table + 2 * uint32_t(info.rows.size());
  std::string flags;
  for (const auto& r : info.rows) {
    used += r.size();
    // The top three bits of a row's offset word are flags; the remaining bits are the offset.
    flags += (flags.empty() ? "" : ",") + hexnum(r.raw & 0xE000);
  }
  out.push_back({k + ".head", hex(p->data(), 4)});
  out.push_back({k + ".owner", info.is_lval ? "LVAL" : num(info.owner)});
  // The word of unknown meaning of Jet 4 data pages (Jet 3 has its row count there).
  out.push_back({k + ".b8_11", F.dp_header == 14 ? hex(p->data() + 8, 4) : "none"});
  out.push_back({k + ".rows", num(info.rows.size())});
  out.push_back({k + ".free_vs_computed", num(info.free_space) + " / " + num(F.page_size - used)});
  out.push_back({k + ".row_flags", flags});
  // Bytes between the offset table and the lowest row: zero or not.
  uint32_t low = F.page_size;
  // Starting from the page size makes a page without rows count everything after its offset table
  // as the gap.
  for (const auto& r : info.rows) low = std::min<uint32_t>(low, r.start);
  size_t nz = 0;
  for (uint32_t i = F.dp_row_table + 2 * uint32_t(info.rows.size()); i < low; ++i)
    if ((*p)[i]) ++nz;
  out.push_back({k + ".gap_nonzero", num(nz)});
}

// Everything about `table` (and the file's header and free-page map).
inline dump_lines dump_structure(const std::string& path, const std::u16string& table) {
  dump_lines out;
  jet::open_options oo;
  // The dump only inspects the file, so it is opened without write access.
  oo.read_only = true;
  auto db = jet::database::open(path, oo);
  jet::file& f = db->pages();
  const jet::format& F = f.fmt();
  dump_header(f, out);

  // MSysDb's properties (AccessVersion and the like).
  for (const auto& e : db->catalog())
    if (e.name == u"MSysDb")
      dump_props(F, std::vector<uint8_t>(e.lv_prop.begin(), e.lv_prop.end()), "msysdb.lvprop", out);

  const jet::table_info& ti = db->table(table);
  std::vector<uint32_t> tdef_pages;
  // The definition may span several pages; buf is the joined result, and the offsets below are
  // offsets into it. The raw bytes are used beside the decoded def because many of the fields
  // shown are not part of def.
  auto buf = jet::read_tdef_buffer(f, ti.page, &tdef_pages);
  jet::table_def def = jet::decode_tdef(F, buf, ti.page);
  const uint8_t* b = buf.data();
  auto p = [&](const std::string& k, const std::string& v) { out.push_back({"tdef." + k, v}); };
  p("page_count", num(tdef_pages.size()));
  // The 16-bit field at offset 2 is a tag in some formats and a free-space count in others. For
  // the count, the expected value is printed beside it: a length of 1000 on a 4096-byte page gives
  // 3088.
  if (F.tdef_free_tag) p("free_field", hex(b + 2, 2));
  else
    p("free_field", num(jet::get_u16(b + 2)) +
                        " (page - len - 8 = " + num(int64_t(F.page_size) - int64_t(jet::get_u32(b + 8)) - 8) + ")");
  p("len", num(jet::get_u32(b + 8)));
  p("magic12", F.has_td_magic ? num(jet::get_u32(b + F.td_magic)) : "none");
  p("rows", num(def.row_count));
  p("autonumber", num(def.next_autonumber));
  p("b24", F.has_autonum_flag ? num(b[F.td_autonum_flag]) : "none");
  p("b25_39", F.has_autonum_flag ? hex(b + F.td_autonum_flag + 1, 15) : "none");
  p("type", hexnum(b[F.td_table_type]));
  p("max_cols", num(def.max_cols));
  p("num_var", num(def.num_var_cols));
  p("num_cols", num(jet::get_u16(b + F.td_num_cols)));
  p("num_idx", num(jet::get_u32(b + F.td_num_idx)));
  p("num_real_idx", num(jet::get_u32(b + F.td_num_real_idx)));
  p("owned_map", map_text(f, def.owned_map));
  p("free_map", map_text(f, def.free_map));
  size_t nreal = jet::get_u32(b + F.td_num_real_idx);
  // From here on the sections have no stored offsets; each starts where the one before ends. The
  // cursor passes the index counters, column descriptors, column names, real indexes, logical
  // indexes and index names in that order, so a wrong step in one spoils all that follow.
  size_t at = F.td_start;
  for (size_t i = 0; i < nreal; ++i, at += F.td_real_idx_counter)
    p("ri_counter" + num(i), hex(b + at, F.td_real_idx_counter));
  size_t ncols = jet::get_u16(b + F.td_num_cols);
  // Names follow the descriptors, in the same order.
  size_t name_at = at + ncols * F.col_size;
  std::vector<std::string> names;
  auto name_len = [&](size_t at) -> size_t { return F.name_len_size == 1 ? b[at] : jet::get_u16(b + at); };
  // Stops when a length field would lie beyond the buffer; columns left without a name are shown
  // as "?".
  for (size_t i = 0; i < ncols && name_at + F.name_len_size <= buf.size(); ++i) {
    size_t n = name_len(name_at);
    names.push_back(text_of(F, b + name_at + F.name_len_size, std::min(n, buf.size() - name_at - F.name_len_size)));
    name_at += F.name_len_size + n;
  }
  // Columns are keyed by type and their rank among columns of that type (in column
  // number order), so that the same kind of column of two tables shares a key.
  std::string order;
  std::map<uint16_t, size_t> by_num;
  // The map sorts descriptor positions by column number, which need not be the order in which they
  // are stored.
  for (size_t i = 0; i < ncols; ++i) by_num[jet::get_u16(b + at + i * F.col_size + F.col_num)] = i;
  std::vector<std::string> keys(ncols);
  std::map<int, int> rank;
  for (const auto& [n, i] : by_num) {
    int ty = b[at + i * F.col_size];
    // Columns numbered in order with types 4, 10, 4 get the keys col[t4#0], col[t10#0] and
    // col[t4#1]. Keys are kept by descriptor position, so the loop below can go through the
    // descriptors as stored.
    keys[i] = "col[t" + num(ty) + "#" + num(rank[ty]++) + "]";
  }
  for (size_t i = 0; i < ncols; ++i, at += F.col_size) {
    const uint8_t* d = b + at;
    std::string nm = i < names.size() ? names[i] : "?";
    order += (order.empty() ? "" : ",") + nm;
    std::string ck = keys[i];
    p(ck + ".name", nm);
    p(ck + ".magic1", F.has_col_magic ? num(jet::get_u32(d + F.col_magic)) : "none");
    p(ck + ".num/var/num2", num(jet::get_u16(d + F.col_num)) + "/" + num(jet::get_u16(d + F.col_var_index)) + "/" +
                                num(jet::get_u16(d + F.col_num2)));
    // The sort order (Jet 3: with the word before it and the code page after it).
    p(ck + ".sort", F.has_col_word_7 ? hex(d + F.col_word_7, 6) : hex(d + F.col_sort_order, F.col_sort_order_len));
    p(ck + ".flags", hexnum(d[F.col_flags]));
    p(ck + ".ext", F.has_col_ext_flags ? hexnum(d[F.col_ext_flags]) : "none");
    p(ck + ".b17_20", F.has_col_ext_flags ? hex(d + F.col_ext_flags + 1, 4) : "none");
    p(ck + ".fixed_off", num(jet::get_u16(d + F.col_fixed_offset)));
    p(ck + ".len", num(jet::get_u16(d + F.col_length)));
  }
  p("col_order", order);
  at = name_at;
  for (size_t i = 0; i < nreal; ++i, at += F.ri_size) {
    const uint8_t* d = b + at;
    std::string k = "ri" + num(i);
    p(k + ".magic", F.has_ri_magic ? num(jet::get_u32(d)) : "none");
    p(k + ".cols", hex(d + F.ri_cols, 30));
    p(k + ".first_page", num(jet::get_u32(d + F.ri_first_page)));
    p(k + ".b42_45", F.has_ri_magic ? hex(d + F.ri_first_page + 4, 4) : "none");
    p(k + ".flags", hexnum(d[F.ri_flags]));
    p(k + ".b47_51", F.has_ri_magic ? hex(d + F.ri_flags + 1, 5) : "none");
  }
  // Logical indexes have a count of their own, separate from the nreal entries walked above.
  size_t nidx = jet::get_u32(b + F.td_num_idx);
  for (size_t i = 0; i < nidx; ++i, at += F.li_size) p("li" + num(i), hex(b + at, F.li_size));
  // The index names are not shown, but they have to be stepped over to reach the trailer.
  for (size_t i = 0; i < nidx; ++i) at += F.name_len_size + name_len(at);
  for (const auto& c : def.columns)
    if (c.type == jet::col_type::memo || c.type == jet::col_type::ole) {
      p("lvmap[" + jet::to_utf8(c.name) + "].owned", map_text(f, c.lv_owned_map));
      p("lvmap[" + jet::to_utf8(c.name) + "].free", map_text(f, c.lv_free_map));
    }
  // What is left after the last index name, limited both by the buffer and by the definition's own
  // length field.
  p("trailer_bytes", num(buf.size() > at ? std::min<size_t>(buf.size() - at, jet::get_u32(b + 8) - at) : 0));

  // The table's catalog row.
  const jet::catalog_entry* e = db->find_object(table, jet::object_type::local_table);
  // Without a catalog row, the obj and ace lines are missing altogether, but the page and row
  // lines below are still written.
  if (e) {
    // Ids are signed, and a negative one widened to 64 bits would print 16 digits. The cast keeps
    // it to the 32 stored bits.
    out.push_back({"obj.id", hexnum(uint32_t(e->id))});
    out.push_back({"obj.parent", hexnum(uint32_t(e->parent_id))});
    out.push_back({"obj.type", num(uint16_t(e->type))});
    out.push_back({"obj.flags", hexnum(e->flags)});
    out.push_back({"obj.dates_equal", e->date_create == e->date_update ? "yes" : "no"});
    jet::table_view objs = db->open_table(u"MSysObjects");
    // Reads the catalog row again through MSysObjects' own definition, to reach columns that the
    // catalog entry is not asked for here. The values are in the order of that definition's
    // columns.
    auto vals = jet::read_row_values(f, objs.def, e->row_ptr);
    for (size_t c = 0; c < objs.def.columns.size() && c < vals.size(); ++c) {
      const auto& cn = objs.def.columns[c].name;
      if (cn == u"Owner" || cn == u"Database" || cn == u"Connect" || cn == u"ForeignName" || cn == u"RmtInfoShort" ||
          cn == u"RmtInfoLong" || cn == u"Lv" || cn == u"LvModule" || cn == u"LvExtra") {
        // For these columns only null or set is shown, except for Owner, whose bytes are written
        // out.
        std::string v = vals[c].is_null() ? "null" : "set";
        if (!vals[c].is_null() && cn == u"Owner") v = hex(vals[c].as_binary().data(), vals[c].as_binary().size());
        out.push_back({"obj." + jet::to_utf8(cn), v});
      }
    }
    dump_props(F, std::vector<uint8_t>(e->lv_prop.begin(), e->lv_prop.end()), "obj.lvprop", out);
    // Its access entries.
    jet::table_view aces = db->open_table(u"MSysACEs");
    auto cur = db->rows(aces);
    std::vector<jet::value> row;
    int n = 0;
    // Scans the whole table and keeps the rows whose first column is this object's id. The columns
    // are taken by position: id, binary identifier, access mask, inherit flag. A null flag is
    // shown as 0.
    while (cur.next(row))
      if (!row[0].is_null() && row[0].as_int() == e->id)
        out.push_back({"ace" + num(n++), hex(row[1].as_binary().data(), row[1].as_binary().size()) + " acm " +
                                             num(uint32_t(row[2].as_int())) + " inh " +
                                             (row[3].is_null() ? "0" : num(row[3].as_bool()))});
    out.push_back({"ace.count", num(n)});
  }

  // Data pages and long-value pages.
  int k = 0;
  // Pages are keyed by their place in the map, not by page number, so the n-th data page of two
  // files shares a key even where the files put it on different pages.
  for (uint32_t pg : jet::read_usage_map(f, def.owned_map)) dump_data_page(f, pg, "data" + num(k++), out);
  for (const auto& c : def.columns) {
    if (c.type != jet::col_type::memo && c.type != jet::col_type::ole) continue;
    int j = 0;
    for (uint32_t pg : jet::read_usage_map(f, c.lv_owned_map))
      dump_data_page(f, pg, "lval[" + jet::to_utf8(c.name) + "]" + num(j++), out);
  }
  // The long-value references of each row: kind per memo/OLE column.
  auto ptrs = jet::table_row_pointers(f, def);
  // At most the first eight rows are described, which bounds the output for a large table.
  for (size_t r = 0; r < ptrs.size() && r < 8; ++r) {
    auto rb = jet::read_row(f, ptrs[r]);
    // The spans run parallel to def.columns, and their offsets count from the start of the row.
    auto spans = jet::split_row(F, def, rb.bytes);
    std::string kinds;
    for (size_t c = 0; c < def.columns.size(); ++c) {
      if (def.columns[c].type != jet::col_type::memo && def.columns[c].type != jet::col_type::ole) continue;
      if (!spans[c].present) {
        kinds += " null";
        continue;
      }
      auto ref = jet::decode_lval_ref(rb.bytes.subspan(spans[c].offset, spans[c].length));
      // Kind, length and the four bytes at offset 8 of the stored value, joined by colons.
      kinds += " " + hexnum(ref.kind) + ":" + num(ref.length) + ":" + hex(rb.bytes.data() + spans[c].offset + 8, 4);
      // The header word 8-11 of the long-value page the value starts on.
      if (F.dp_header == 14 && ref.kind != jet::lval_kind::inline_ && (ref.row_ptr >> 8) < f.page_count())
        kinds += "/pg " + hex(f.read(ref.row_ptr >> 8)->data() + 8, 4);
    }
    out.push_back({"row" + num(r) + ".size/lv", num(rb.bytes.size()) + kinds});
  }
  return out;
}

}  // namespace jet_test

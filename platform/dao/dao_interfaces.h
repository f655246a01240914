// The DAO object model's interfaces, as the Access writer calls them.
//
// Each interface is a COM interface over the reference-counted base of platform/com: calls
// return an HRESULT (S_OK, or 0x800A0000 + DAO's error number with the engine's Errors
// collection refilled), out-parameters receive objects that already carry the caller's
// reference, and collections take their index as a VARIANT (VT_UI2, VT_I2, VT_I4 or a name
// as VT_BSTR). Only the calls this system makes are declared; the engine behind them is
// dao_engine.cpp over the store of dao_store.h.
#pragma once

#include "platform/com/com_unknown.h"
#include "platform/oleaut/oleaut.h"

// DAO's interface ids share one pattern: {000000nn-0000-0010-8000-00AA006D2EA4}.
inline constexpr IID dao_iid(uint32_t n) {
  // Only the first group varies: dao_iid(0x21) gives {00000021-0000-0010-8000-00AA006D2EA4}.
  return IID{n, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
}
// The interface id of DBEngine and the two engine class ids.
inline constexpr IID IID_DAODBEngine = dao_iid(0x21);
// {00000100-0000-0010-8000-00AA006D2EA4}: DAO 3.6
inline constexpr CLSID CLSID_DAODBEngine36 = dao_iid(0x100);
// {CD7791B9-43FD-42C5-AE42-8DD2811F0419}: the DAO engine of ACE
inline constexpr CLSID CLSID_DAODBEngineACE = {0xCD7791B9,
                                               0x43FD,
                                               0x42C5,
                                               {0xAE, 0x42, 0x8D, 0xD2, 0x81, 0x1F, 0x04, 0x19}};

// Pointers to these are all the signatures below need, so the interfaces can stand in any order.
struct DAOError;
struct DAOErrors;
struct DAOProperty;
struct DAOProperties;
struct _DAOField;
struct DAOFields;
struct DAOIndexFields;
struct _DAOIndex;
struct DAOIndexes;
struct _DAOTableDef;
struct DAOTableDefs;
struct _DAOQueryDef;
struct DAOQueryDefs;
struct DAORecordset;
struct _DAORelation;
struct DAORelations;
struct DAODatabase;

// DAO constants the writer passes or reads.
enum : LONG {
  // The first three are bits of a field's Attributes: an autonumber long reads as 0x1 | 0x10 =
  // 0x11. Values repeat across the groups of this enum, so a constant has meaning only for the
  // argument it belongs to.
  dbAutoIncrField = 0x10,
  dbFixedField = 0x1,
  dbVariableField = 0x2,
  dbOpenDynaset = 2,
  dbDenyWrite = 1,
  dbReadOnly = 4,
  dbAppendOnly = 8,
  dbUpdateRegular = 1,
  // The version constants go into the option argument of CreateDatabase and choose the file
  // format.
  dbVersion30 = 32,
  dbVersion40 = 64,
  dbVersion120 = 128,
};

// DAO field types (DataTypeEnum) the writer treats apart.
enum : short {
  // These are short to match what get_Type returns.
  dbDate = 8,
  dbText = 10,
  dbGUID = 15,
  // known_type rejects 101, as its ranges end at 22.
  dbAttachment = 101,
};

// Virtual calls are laid out in the order they are declared, here and in every interface below.
// Inserting or moving one shifts those after it, so callers and implementers must be rebuilt
// together.
struct DAOError : IDispatch {
  static constexpr IID iid() { return dao_iid(0x23); }
  virtual HRESULT get_Number(LONG* out) = 0;
  virtual HRESULT get_Description(BSTR* out) = 0;
};

// Read this after a failed call, since the HRESULT carries only the number and the description is
// found here.
struct DAOErrors : IDispatch {
  static constexpr IID iid() { return dao_iid(0x25); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, DAOError** out) = 0;
};

struct DAOProperty : IDispatch {
  static constexpr IID iid() { return dao_iid(0x27); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  // The value comes as a VARIANT because properties differ in type; the caller clears it.
  virtual HRESULT get_Value(VARIANT* out) = 0;
};

struct DAOProperties : IDispatch {
  static constexpr IID iid() { return dao_iid(0x29); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, DAOProperty** out) = 0;
};

// One interface serves table definitions, row values and the members of indexes and relations.
// Which setters work depends on the field's kind: field_impl answers 3219 when a setter does not
// fit it.
struct _DAOField : IDispatch {
  static constexpr IID iid() { return dao_iid(0x51); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_Type(short* out) = 0;
  virtual HRESULT get_Size(LONG* out) = 0;
  virtual HRESULT get_Required(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_Required(VARIANT_BOOL v) = 0;
  virtual HRESULT get_AllowZeroLength(VARIANT_BOOL* out) = 0;
  // Accepted only for text and memo fields that are still new.
  virtual HRESULT put_AllowZeroLength(VARIANT_BOOL v) = 0;
  virtual HRESULT get_Attributes(LONG* out) = 0;
  // field_impl looks only at dbAutoIncrField and ignores the other bits. Setting it on a type
  // other than long gives 3259, and leaving it out turns autonumber off.
  virtual HRESULT put_Attributes(LONG v) = 0;
  virtual HRESULT get_DefaultValue(VARIANT* out) = 0;
  // An empty text removes the default, and 256 characters or more give 3163.
  virtual HRESULT put_DefaultValue(VARIANT v) = 0;
  // A definition succeeds with VT_EMPTY, while a row field that holds no value fails with 3021, so
  // check the HRESULT before reading the result.
  virtual HRESULT get_Value(VARIANT* out) = 0;
  virtual HRESULT get_ForeignName(BSTR* out) = 0;
  // Works only on a relation's fields, where it names the matching column of the referencing
  // table.
  virtual HRESULT put_ForeignName(BSTR v) = 0;
  virtual HRESULT get_Properties(DAOProperties** out) = 0;
};

struct DAOFields : IDispatch {
  static constexpr IID iid() { return dao_iid(0x53); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, _DAOField** out) = 0;
  // Takes any IDispatch, but field_collection accepts only the engine's own field objects: others
  // get 3420, and a read-only list gives 3219.
  virtual HRESULT Append(IDispatch* object) = 0;
};

// The fields of an index: its items are IDispatch objects that answer for _DAOField.
struct DAOIndexFields : IDispatch {
  static constexpr IID iid() { return dao_iid(0x5D); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, IDispatch** out) = 0;
  virtual HRESULT Append(IDispatch* object) = 0;
};

struct _DAOIndex : IDispatch {
  static constexpr IID iid() { return dao_iid(0x59); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  // There is no setter, because a foreign index comes from creating a relation and not from the
  // caller.
  virtual HRESULT get_Foreign(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_Primary(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_Primary(VARIANT_BOOL v) = 0;
  virtual HRESULT get_Unique(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_Unique(VARIANT_BOOL v) = 0;
  // VT_DISPATCH holding the index's DAOIndexFields.
  virtual HRESULT get_Fields(VARIANT* out) = 0;
  // The new field is not yet part of the index; it has to be passed to Append of the collection
  // from get_Fields.
  virtual HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) = 0;
};

struct DAOIndexes : IDispatch {
  static constexpr IID iid() { return dao_iid(0x5B); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, _DAOIndex** out) = 0;
  // Fill in the index's fields and flags before this call, since they are frozen once it is
  // attached.
  virtual HRESULT Append(IDispatch* object) = 0;
};

struct _DAOTableDef : IDispatch {
  static constexpr IID iid() { return dao_iid(0x49); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_Attributes(LONG* out) = 0;
  virtual HRESULT get_RecordCount(LONG* out) = 0;
  virtual HRESULT get_Fields(DAOFields** out) = 0;
  virtual HRESULT get_Indexes(DAOIndexes** out) = 0;
  virtual HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) = 0;
  // The index comes back unattached and joins the table only through Append on its Indexes.
  virtual HRESULT CreateIndex(VARIANT name, _DAOIndex** out) = 0;
};

struct DAOTableDefs : IDispatch {
  static constexpr IID iid() { return dao_iid(0x4B); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, _DAOTableDef** out) = 0;
  virtual HRESULT Append(IDispatch* object) = 0;
  // Deletes by name alone, unlike get_Item, which also takes a number.
  virtual HRESULT Delete(BSTR name) = 0;
};

// Writing a row follows a fixed order: AddNew starts it, put_Collect fills its fields, and Update
// stores it or CancelUpdate drops it. Reading moves with MoveNext until get_EOF is true; on an
// empty recordset BOF and EOF are both true from the start.
struct DAORecordset : IDispatch {
  static constexpr IID iid() { return dao_iid(0x31); }
  virtual HRESULT get_BOF(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_EOF(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_RecordCount(LONG* out) = 0;
  virtual HRESULT get_Fields(DAOFields** out) = 0;
  // Reads a field's value in one call, without fetching a Field object first.
  virtual HRESULT get_Collect(VARIANT item, VARIANT* out) = 0;
  virtual HRESULT put_Collect(VARIANT item, VARIANT value) = 0;
  virtual HRESULT AddNew() = 0;
  virtual HRESULT Update(LONG update_type, VARIANT_BOOL force) = 0;
  virtual HRESULT CancelUpdate(LONG update_type) = 0;
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT Close() = 0;
};

struct _DAOQueryDef : IDispatch {
  static constexpr IID iid() { return dao_iid(0x79); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_SQL(BSTR* out) = 0;
  virtual HRESULT get_Fields(DAOFields** out) = 0;
  virtual HRESULT OpenRecordset(VARIANT type, VARIANT options, VARIANT lock_edit, DAORecordset** out) = 0;
};

// It has no Append: in DAO, CreateQueryDef with a name saves the query by itself.
struct DAOQueryDefs : IDispatch {
  static constexpr IID iid() { return dao_iid(0x7B); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, _DAOQueryDef** out) = 0;
};

struct _DAORelation : IDispatch {
  static constexpr IID iid() { return dao_iid(0x89); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_Fields(DAOFields** out) = 0;
  // Name the column of the referenced table here, then set ForeignName on the result and append it
  // to get_Fields. A relation over two columns needs two such fields.
  virtual HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) = 0;
};

struct DAORelations : IDispatch {
  static constexpr IID iid() { return dao_iid(0x8B); }
  virtual HRESULT get_Count(short* out) = 0;
  virtual HRESULT get_Item(VARIANT index, _DAORelation** out) = 0;
  // The relation should be complete by now, because the store writes it together with its column
  // pairs and adds an index to the referencing table.
  virtual HRESULT Append(IDispatch* object) = 0;
};

struct DAODatabase : IDispatch {
  static constexpr IID iid() { return dao_iid(0x71); }
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_TableDefs(DAOTableDefs** out) = 0;
  virtual HRESULT get_QueryDefs(DAOQueryDefs** out) = 0;
  virtual HRESULT get_Relations(DAORelations** out) = 0;
  // Makes a table definition in memory; it reaches the file only when appended to TableDefs.
  virtual HRESULT CreateTableDef(VARIANT name, VARIANT attributes, VARIANT source, VARIANT connect,
                                 _DAOTableDef** out) = 0;
  virtual HRESULT CreateQueryDef(VARIANT name, VARIANT sql, _DAOQueryDef** out) = 0;
  // The order of the tables matters: table is the referenced side, and foreign_table holds the
  // referencing columns and receives the relation's index.
  virtual HRESULT CreateRelation(VARIANT name, VARIANT table, VARIANT foreign_table, VARIANT attributes,
                                 _DAORelation** out) = 0;
  virtual HRESULT Close() = 0;
};

// The root object, from which databases are created or opened and the errors of failed calls are
// read. Its id equals IID_DAODBEngine.
struct _DAODBEngine : IDispatch {
  static constexpr IID iid() { return dao_iid(0x21); }
  virtual HRESULT get_Errors(DAOErrors** out) = 0;
  virtual HRESULT CreateDatabase(BSTR name, BSTR locale, VARIANT option, DAODatabase** out) = 0;
  virtual HRESULT OpenDatabase(BSTR name, VARIANT options, VARIANT read_only, VARIANT connect, DAODatabase** out) = 0;
};

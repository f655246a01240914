// The shared part of the stand-in's objects: DAO's error texts, the rule for object names,
// the count of live objects.
#include "platform/dao/dao_object.h"

namespace dao_model {

std::atomic<long> g_live{0};

// DAO's English texts; "|" is the subject (a table, field or file name).
std::string dao_text(int number, const std::string& subject) {
  // Points at string literals, which last for the whole run. The default case returns by itself,
  // so t is set whenever the copy below is reached.
  const char* t;
  switch (number) {
    case 3001: t = "Invalid argument."; break;
    case 3010: t = "Table '|' already exists."; break;
    case 3012: t = "Object '|' already exists."; break;
    case 3020: t = "Update or CancelUpdate without AddNew or Edit."; break;
    case 3021: t = "No current record."; break;
    case 3024: t = "Could not find file '|'."; break;
    case 3027: t = "Cannot update. Database or object is read-only."; break;
    case 3043: t = "Disk or network error."; break;
    case 3026: t = "Not enough space on disk."; break;
    case 3047: t = "Record is too large."; break;
    case 3055: t = "Not a valid file name."; break;
    case 3078:
      t = "The Microsoft Jet database engine cannot find the input table or query '|'. Make sure it exists and that its name is spelled correctly.";
      break;
    case 3125:
      t = "'|' is not a valid name. Make sure that it does not include invalid characters or punctuation and that it is not too long.";
      break;
    case 3131: t = "Syntax error in FROM clause."; break;
    case 3151: t = "ODBC--connection to '|' failed."; break;
    case 3163:
      t = "The field is too small to accept the amount of data you attempted to add. Try inserting or pasting less data.";
      break;
    case 3173: t = "No unique index found for the referenced field of the primary table."; break;
    case 3190: t = "Too many fields defined."; break;
    case 3191: t = "Cannot define field more than once."; break;
    case 3211:
      t = "The database engine could not lock table '|' because it is already in use by another person or process.";
      break;
    case 3219: t = "Invalid operation."; break;
    case 3251: t = "Operation is not supported for this type of object."; break;
    case 3259: t = "Invalid field data type."; break;
    case 3264: t = "No field defined--cannot append TableDef or Index."; break;
    case 3265: t = "Item not found in this collection."; break;
    case 3270: t = "Property not found."; break;
    case 3283: t = "Primary key already exists."; break;
    case 3284: t = "Index already exists."; break;
    case 3314:
      t = "The field '|' cannot contain a Null value because the Required property for this field is set to True. Enter a value in this field.";
      break;
    case 3315: t = "Field '|' cannot be a zero-length string."; break;
    case 3343: t = "Unrecognized database format '|'."; break;
    case 3367: t = "Cannot append. An object with that name already exists in the collection."; break;
    case 3368: t = "Relationship must be on the same number of fields with the same data types."; break;
    case 3420: t = "Object invalid or no longer set."; break;
    case 3421: t = "Data type conversion error."; break;
    case 3633: t = "Cannot load a library of the database engine."; break;
    // A number without a case still gives a text, but the subject is dropped: 9999 gives "Database
    // engine error 9999."
    default: return "Database engine error " + std::to_string(number) + ".";
  }
  std::string s(t);
  size_t bar = s.find('|');
  // Replaces the first bar only and does not search again, so a bar inside the subject stays as it
  // is. With 3010 and Orders the result is "Table 'Orders' already exists."; a text without a bar
  // ignores the subject.
  if (bar != std::string::npos) s.replace(bar, 1, subject);
  return s;
}

bool valid_name(const std::u16string& n) {
  // The empty test must come first, because n[0] is read after it. The size counts UTF-16 units,
  // so a character outside the basic plane uses two of the 64. A trailing blank is accepted.
  if (n.empty() || n.size() > 64 || n[0] == u' ') return false;
  for (char16_t c : n)
    if (c < 32 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') return false;
  return true;
}

}  // namespace dao_model

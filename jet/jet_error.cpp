// DAO's English texts for the engine's error numbers.
#include "jet/jet_error.h"

namespace jet {

namespace {

// Turns an error number into an English text and throws it as the engine's error type. fail goes
// through error_text, which fetches a template from raw_text and puts the subject in place of the
// bar; fail_damaged bypasses the templates and builds its own text. raw_text gives a null pointer
// for a number it does not know, so its result must be tested before use. A constant added to
// errnum needs a case here to get a text of its own.
const char* raw_text(int number) {
  switch (number) {
    case 3010: return "Table '|' already exists.";
    case 3012: return "Object '|' already exists.";
    case 3021: return "No current record.";
    case 3022:
      return "The changes you requested to the table were not successful because they would create duplicate values in the index, primary key, or relationship.";
    case 3024: return "Could not find file '|'.";
    case 3027: return "Cannot update. Database or object is read-only.";
    case 3029: return "Not a valid account name or password.";
    case 3031: return "Not a valid password.";
    case 3043: return "Disk or network error.";
    case 3026: return "Not enough space on disk.";
    case 3044: return "'|' is not a valid path.";
    case 3045: return "Could not use '|'; file already in use.";
    case 3047: return "Record is too large.";
    case 3049:
      return "Cannot open database '|'. It may not be a database that your application recognizes, or the file may be corrupt.";
    case 3051:
      return "The database engine cannot open the file '|'. It is already opened exclusively by another user, or you need permission to view its data.";
    case 3055: return "Not a valid file name.";
    case 3058: return "Index or primary key cannot contain a Null value.";
    case 3075: return "Syntax error in query expression '|'.";
    case 3125: return "'|' is not a valid name.";
    case 3131: return "Syntax error in FROM clause.";
    case 3163: return "The field is too small to accept the amount of data you attempted to add.";
    case 3164: return "Field cannot be updated.";
    case 3173: return "No unique index found for the referenced field of the primary table.";
    case 3190: return "Too many fields defined.";
    case 3191: return "Cannot define field more than once.";
    case 3201: return "You cannot add or change a record because a related record is required.";
    case 3204: return "Database already exists.";
    case 3211:
      return "The database engine could not lock table '|' because it is already in use by another person or process.";
    case 3219: return "Invalid operation.";
    case 3251: return "Operation is not supported for this type of object.";
    case 3259: return "Invalid field data type.";
    case 3264: return "No field defined--cannot append TableDef or Index.";
    case 3265: return "Item not found in this collection.";
    case 3270: return "Property not found.";
    case 3283: return "Primary key already exists.";
    case 3284: return "Index already exists.";
    case 3314: return "You must enter a value in the '|' field.";
    case 3315: return "Field '|' cannot be a zero-length string.";
    case 3343: return "Unrecognized database format '|'.";
    case 3367: return "Cannot append. An object with that name already exists in the collection.";
    case 3368: return "Relationship must be on the same number of fields with the same data types.";
    case 3420: return "Object invalid or no longer set.";
    case 3421: return "Data type conversion error.";
    case 3626:
      return "The operation failed. There are too many indexes on table '|'. Delete some of the indexes on the table and try the operation again.";
    default: return nullptr;
  }
}

}  // namespace

std::string error_text(int number, const std::string& subject) {
  const char* t = raw_text(number);
  // An unknown number still gets a usable sentence: 3999 gives "Database engine error 3999."
  if (!t) return "Database engine error " + std::to_string(number) + ".";
  std::string s(t);
  // Only the first bar is filled, which is enough because no template above holds two. With the
  // default empty subject, 3010 reads "Table '' already exists."
  auto bar = s.find('|');
  // A subject given for a text without a bar is dropped, so 3265 reads the same with or without
  // one.
  if (bar != std::string::npos) s.replace(bar, 1, subject);
  return s;
}

void fail(int number, const std::string& subject) { throw error(number, error_text(number, subject)); }

// The argument is a clause without a final stop, as the prefix and the stop are added here: "page
// 7 is past the end of the file" becomes "The database file is damaged: page 7 is past the end of
// the file."
void fail_damaged(const std::string& what) {
  // The number is shared with files that are no database at all, so only the text tells the two
  // apart.
  throw error(errnum::not_a_database, "The database file is damaged: " + what + ".");
}

}  // namespace jet

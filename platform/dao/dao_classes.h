// What the writer calls of the DAO engine stand-in beyond the DAO interfaces: registering the
// engine classes with platform/com, so that CoCreateInstance can make them, and the text a
// Jet 3 file could not hold. This header keeps the file engine's own types (and the engine's
// test hooks in dao_engine.h) out of the writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dao/dao_interfaces.h"

namespace dao_stand_in {

// Registers both engine classes with platform/com (done once; repeated calls do nothing).
void register_classes();

// The fields of a recordset's table whose appended text held characters the file's code
// page cannot store (Jet 3 files keep them as '?'), each with the number of values since
// the last call; empty for other recordsets. The real engine says nothing of such text.
std::vector<std::pair<std::u16string, uint64_t>> take_text_losses(DAORecordset* rs);

}  // namespace dao_stand_in

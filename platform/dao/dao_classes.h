// Registering the DAO engine classes with platform/com, so that CoCreateInstance can make them.
//
// The product's only way into the engine stand-in: the writer needs nothing else of it, and
// this header keeps the file engine's own types (and the engine's test hooks in dao_engine.h)
// out of the writer.
#pragma once

namespace dao_stand_in {

// Registers both engine classes with platform/com (done once; repeated calls do nothing).
void register_classes();

}  // namespace dao_stand_in

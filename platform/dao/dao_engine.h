// The DAO engine stand-in: the DBEngine class objects that CoCreateInstance hands out, and the
// engine's test hooks.
//
// Both engine classes are registered with platform/com's class table: the DAO 3.6 class writes Jet 4 files
// by default (Jet 3 with dbVersion30), the ACE class ACE files.
// Environment settings, read when a class is asked for:
//   ZV_COM_ABSENT_CLASSES  "dao36", "ace" or both, or class ids in braces (comma separated):
//                          the class cannot be made (CoCreateInstance fails, no object)
//   ZV_DAO_FAIL_CREATE     "1": every CreateDatabase fails with 0x800A0E31
#pragma once

#include "platform/dao/dao_classes.h"
#include "platform/dao/dao_interfaces.h"
#include "platform/dao/dao_store.h"

namespace dao_stand_in {

// Removes a class from the COM class table (CoCreateInstance then fails with
// REGDB_E_CLASSNOTREG) or puts it back.
void set_class_absent(const CLSID& clsid, bool absent);

// Replaces the store behind every database opened or created from now on; null restores the
// file engine. The caller keeps the factory alive while databases use it.
void set_store_factory(dao_store::factory* f);

// Makes every CreateDatabase fail with 0x800A0E31, as when the engine cannot load a library.
void set_fail_create(bool on);


// A live count of engine objects of every kind, for leak checks in tests.
long live_objects();

}  // namespace dao_stand_in

#include "jet/jet_thing.h"
#include <iconv.h>
#include "UDB/udb_ok.h"

#include "platform/dao/dao_hook.h"
#include "platform/dao/dao_plain.h"

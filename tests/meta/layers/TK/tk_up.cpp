#include "ZVN/zv_up.h"
#include "platform/win/win_ok.h"
#include <QString>

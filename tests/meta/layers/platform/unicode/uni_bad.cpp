#include "platform/win/win_ok.h"

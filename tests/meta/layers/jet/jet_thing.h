#pragma once
#include "platform/unicode/uni_ok.h"
#include "platform/win/win_ok.h"
#include "platform/calendar/cal_ok.h"

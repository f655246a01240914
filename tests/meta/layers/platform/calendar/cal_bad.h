#include "platform/unicode/uni_ok.h"

#pragma once
#include "jet/jet_thing.h"

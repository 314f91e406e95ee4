#include "EmulatorTestSupport.h"

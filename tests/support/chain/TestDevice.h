#pragma once

#include "DeviceInterface.h"

// The device all tests of one test program share, chosen like the program chooses its own.
DeviceInterface& testDevice();

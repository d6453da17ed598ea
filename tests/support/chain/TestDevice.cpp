/*
 * Makes the shared device on the first call and returns it thereafter.
 */
#include "TestDevice.h"

DeviceInterface& testDevice()
{
    static DeviceInterface device;
    return device;
}

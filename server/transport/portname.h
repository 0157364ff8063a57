// Port naming: which Linux device stands for COM port n.
#pragma once

#include <string>

// Device of COM port n: "<application-data folder>/ports/COM<n>" when that entry exists
// (usually a symlink), else /dev/ttyS<n-1> for 1..32, /dev/ttyUSB<n-33> for 33..48,
// /dev/ttyACM<n-49> for 49..59. Empty for any other number.
std::string PortDevicePath(int n);

#pragma once

// Ends the process with status, once the OpenCL objects of every live owner (LiveOpenClOwners)
// are released. Every way the program ends goes through it.
[[noreturn]] void exitProgram(int status);

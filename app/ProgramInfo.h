#pragma once
// Who and where the program is: its folder, version and machine identity, and
// whether another program runs.
#include <string>
#include <string_view>

// The program's folder with a trailing separator; "/tmp/" when it cannot be
// read.
std::u16string GetModuleDir();

// The folder of the module holding the resources (the program itself), with a
// trailing separator; empty when it cannot be read.
std::u16string GetResourceModuleDir();

// The version compiled into the program as four dotted numbers ("1.0.0.0").
std::u16string GetProductVersion();

// Twelve lower-case hexadecimal digits naming this machine: the hardware
// address of its first network adapter. Empty without an adapter.
std::u16string GetMachineId();
// The same, read from a folder laid out like /sys/class/net.
std::u16string GetMachineIdFrom(const std::string& netClassDir);

// Whether a process whose executable is named `exeName` runs, letter case
// ignored.
bool IsProcessRunning(std::u16string_view exeName);
// The same, read from a folder laid out like /proc.
bool IsProcessRunningIn(const std::string& procDir, std::u16string_view exeName);

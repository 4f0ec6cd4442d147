#pragma once

// The system headers the Windows side needs, in the order they need (Winsock before the rest).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>
// clang-format on

// The COM headers define "interface" as "struct"; this layer names members so.
#undef interface

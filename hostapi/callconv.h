#pragma once
// Calling conventions at the host boundary. The host's services and the
// library's export use the C calling convention of the platform; both are
// spelled through these macros so a change is made in one place.
#if defined(_WIN32)
#define ZELCALL __cdecl
#define ZELEXPORTCALL __cdecl
#else
#define ZELCALL
#define ZELEXPORTCALL
#endif

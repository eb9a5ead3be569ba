/*
** The socket library's waits (a poll or a select on its sockets, its sleep, its host-name lookups) are
** made through these, which the library's units get in place of the system's calls by their compile
** definitions: each wait lasts no longer than the time the engine gives it, and tells the engine when
** it begins and ends
** (the engine counts a script call's waits against its time). The engine sets both at start; unset,
** the waits are the system's own.
*/
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Begins a wait; gives the nanoseconds it may last (INT64_MAX: no bound). */
extern int64_t (*luaInt_socketWaitBegin)(void);
extern void (*luaInt_socketWaitEnd)(void);

#ifdef __cplusplus
}
#endif

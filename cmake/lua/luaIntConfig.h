/*
** Configuration of the script core, forced in front of every unit that includes the core's headers
** (it takes the place of the release's configuration header, which it keeps out by defining
** lconfig_h first).
**
** Script numbers are 32-bit signed integers. Additions, subtractions, products and negations wrap
** around; division and remainder truncate toward zero and raise "Division by zero" for a zero
** divisor; `^` goes through the C library's pow and truncates, with -2147483648 for a result
** outside the 32-bit range.
*/
#ifndef lconfig_h
#define lconfig_h

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
#include <new>
extern "C" {
#endif

#define LUA_USE_POSIX
#define LUA_USE_MKSTEMP
#define LUA_USE_ISATTY

/* Native C modules are not loaded from files: scripts reach only the libraries the engine opens. */

#define LUA_PATH "LUA_PATH"
#define LUA_CPATH "LUA_CPATH"
#define LUA_INIT "LUA_INIT"
#define LUA_PATH_DEFAULT "?.lua;?/init.lua"
#define LUA_CPATH_DEFAULT ""
#define LUA_DIRSEP "/"
#define LUA_PATHSEP ";"
#define LUA_PATH_MARK "?"
#define LUA_EXECDIR "!"
#define LUA_IGMARK "-"

#define LUA_INTEGER ptrdiff_t

#define LUA_API extern
#define LUALIB_API LUA_API
#define LUAI_FUNC __attribute__((visibility("hidden"))) extern
#define LUAI_DATA LUAI_FUNC

#define LUA_QL(x) "'" x "'"
#define LUA_QS LUA_QL("%s")
#define LUA_IDSIZE 60

#define LUAI_GCPAUSE 200
#define LUAI_GCMUL 200

#define LUA_COMPAT_VARARG
#define LUA_COMPAT_MOD
#define LUA_COMPAT_LSTR 1
#define LUA_COMPAT_GFIND
#define LUA_COMPAT_OPENLIB

/* API checks stay on in every build: a broken call from engine code must stop at once. */
void luaInt_ApiCheckFailed(const char* condition);
#define luai_apicheck(L, o) { (void)(L); if (!(o)) luaInt_ApiCheckFailed(#o); }

#define LUAI_BITSINT 32
#define LUAI_UINT32 unsigned int
#define LUAI_INT32 int
#define LUAI_MAXINT32 INT_MAX
#define LUAI_UMEM size_t
#define LUAI_MEM ptrdiff_t

#define LUAI_MAXCALLS 20000
#define LUAI_MAXCSTACK 8000
#define LUAI_MAXCCALLS 200
#define LUAI_MAXVARS 200
#define LUAI_MAXUPVALUES 60
#define LUAL_BUFFERSIZE 8192

/* ---- numbers ---- */

#define LUA_NUMBER int
#define LUAI_UACNUMBER int
#define LUA_NUMBER_SCAN "%d"
#define LUA_NUMBER_FMT "%d"
#define LUAI_MAXNUMBER2STR 32
#define lua_number2str(s, n) sprintf((s), LUA_NUMBER_FMT, (n))
#define lua_str2number(s, p) luaInt_StrToNumber((s), (p))

int luaInt_StrToNumber(const char* text, char** end);
int luaInt_Div(int a, int b);
int luaInt_Mod(int a, int b);
int luaInt_Pow(int a, int b);

#define luai_numadd(a, b) ((int)((unsigned)(a) + (unsigned)(b)))
#define luai_numsub(a, b) ((int)((unsigned)(a) - (unsigned)(b)))
#define luai_nummul(a, b) ((int)((unsigned)(a) * (unsigned)(b)))
#define luai_numunm(a) ((int)(0u - (unsigned)(a)))
#define luai_numpow(a, b) luaInt_Pow((a), (b))
#define luai_numeq(a, b) ((a) == (b))
#define luai_numlt(a, b) ((a) < (b))
#define luai_numle(a, b) ((a) <= (b))
#define luai_numisnan(a) 0

#ifdef LUAINT_VM_UNIT
/*
** Inside the virtual machine a zero divisor raises the script error. The instruction loop keeps
** its program counter in a local named pc and saves it only around calls that may raise, so the
** raise stores it first: the message then carries the line of the dividing instruction. The
** general path has already saved it; there the file-scope null below is what pc names.
*/
struct lua_State;
void luaInt_RaiseDivisionByZero(struct lua_State* L, const unsigned int* savedPc);
static const unsigned int* const pc = 0;
#define luai_numdiv(a, b) ((b) == 0 ? (luaInt_RaiseDivisionByZero(L, pc), 0) : luaInt_Div((a), (b)))
#define luai_nummod(a, b) ((b) == 0 ? (luaInt_RaiseDivisionByZero(L, pc), 0) : luaInt_Mod((a), (b)))
#else
/* The code generator folds no division by a zero constant, so these never see one. */
#define luai_numdiv(a, b) luaInt_Div((a), (b))
#define luai_nummod(a, b) luaInt_Mod((a), (b))
#endif

#ifdef LUAINT_STRTOUL_UNIT
/*
** Numerals and numeric strings that continue with 'x' are read again in base 16 by the release's
** conversion through strtoul, and tonumber with a base reads through it too. Its result is clamped
** to 32 bits here as a 32-bit C library does.
*/
#define strtoul luaInt_StrToUL32
#endif

#define lua_number2int(i, d) ((i) = (int)(d))
#define lua_number2integer(i, d) ((i) = (lua_Integer)(d))

#define LUAI_USER_ALIGNMENT_T union { double u; void* s; long l; }

/*
** Script errors unwind as C++ exceptions (the core's error unit is compiled as C++), so the
** destructors of engine frames between a raised error and the protected call that catches it run:
** a longjmp would skip them and leak memory, leave locks held and reference counts wrong. The C
** units between the two are built with unwind tables. Engine code that runs out of memory under a
** script call fails that call as the core's own allocation failures do; other exceptions are not
** the core's to handle and pass on.
*/
#define LUAI_THROW(L, c) throw(c)
#define LUAI_TRY(L, c, a) \
    try { a } catch (struct lua_longjmp*) { } catch (const std::bad_alloc&) { (c)->status = LUA_ERRMEM; }
#define luai_jmpbuf int

#define LUA_MAXCAPTURES 32

#define LUAI_EXTRASPACE 0
#define luai_userstateopen(L) ((void)L)
#define luai_userstateclose(L) ((void)L)
#define luai_userstatethread(L, L1) ((void)L)
#define luai_userstatefree(L) ((void)L)
#define luai_userstateresume(L, n) ((void)L)
#define luai_userstateyield(L, n) ((void)L)

/* string.format's integer conversions print numbers at their own width: %x of -1 is ffffffff. */
#define LUA_INTFRMLEN ""
#define LUA_INTFRM_T int

/*
** Each step of the string library's pattern matcher counts as one instruction for the thread's
** count hook: a match that backtracks is seen as a loop would be.
*/
struct lua_State;
void luaInt_PatternStep(struct lua_State* L);
#define luai_patternstep(L) luaInt_PatternStep(L)

/*
** The engine's watchdog looks at the clock from a thread of its own, and what it finds reaches the
** script thread as a flag of that thread (set from the watchdog's thread, so read atomically). The
** core and its libraries look at the flag wherever they may run long without a script instruction,
** and hand a set flag to the thread's count hook as an instruction count would: after each native
** function returns, at each step of the pattern matcher, of a plain search and of a sort, at each
** token the parser reads and before each concatenation.
*/
int* luaInt_WatchdogFlag(void);
void luaInt_WatchdogPoll(struct lua_State* L);
/* The flag itself, and the thread whose native function runs (a plain search is given no thread of
** its own), for the look around every native function. */
extern __thread int luaInt_watchdogDue;
extern __thread struct lua_State* luaInt_nativeState;

#ifdef LUAINT_LDO_UNIT
/*
** The core's only lock and unlock around a native function's own work are those of luaD_precall;
** the others (around hooks, readers, resume and yield) may stand for a thread that is not the one
** running, where an error must not be raised.
*/
#define luaint_inprecall (__builtin_strcmp(__func__, "luaD_precall") == 0)
#define lua_unlock(L) ((void)(luaint_inprecall && (luaInt_nativeState = (L), 1)))
#define lua_lock(L) \
    ((void)(luaint_inprecall && __atomic_load_n(&luaInt_watchdogDue, __ATOMIC_RELAXED) && (luaInt_WatchdogPoll(L), 1)))
#endif

#ifdef LUAINT_STRLIB_UNIT
/* The plain search's only use of memchr: once per candidate position. */
#include <string.h>
void* luaInt_WatchedMemchr(const void* s, int c, size_t n);
#define memchr(s, c, n) luaInt_WatchedMemchr((s), (c), (n))
#endif

#ifdef LUAINT_TABLIB_UNIT
/* The sort's comparison without an order function. */
#define lua_lessthan luaInt_WatchedLessThan
#endif

#ifdef LUAINT_PARSER_UNIT
#define luaX_next luaInt_WatchedNext
#endif

#ifdef LUAINT_VM_UNIT
/* The room a concatenation is built in (luaV_concat). */
#define luaZ_openspace luaInt_WatchedOpenSpace
#endif

/*
** Precompiled chunks are accepted only while the engine allows them (chunks of the boot packs);
** every other binary chunk is refused as a syntax error.
*/
void luaInt_AllowBinaryChunks(int allowed);
int luaInt_BinaryChunksAllowed(void);

#ifdef __cplusplus
}
#endif

#endif

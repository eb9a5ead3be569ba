// The core's unit that raises and catches script errors, compiled as C++ so that an error unwinds
// as an exception and runs the destructors of the engine frames it leaves. Its functions keep C
// linkage: the rest of the core calls them unchanged.
extern "C" {
#include "ldo.c"
}

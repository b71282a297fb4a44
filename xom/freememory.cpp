#include "freememory.h"

// Any C library header defines __GLIBC__ where glibc is the C library.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void returnFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

#include "system/heap.h"

#include <malloc.h>

void UseOneHeap()
{
    mallopt(M_ARENA_MAX, 1);
    // Without fast bins a freed string joins its free neighbours at once. With them, 100,000
    // freed phrases waited in the bins until the next large allocation or free merged them all
    // in one go, holding the heap's lock for a millisecond on whichever thread came next.
    mallopt(M_MXFAST, 0);
}

void GiveBackFreedMemory()
{
    malloc_trim(0);
}

#pragma once

// Has every thread allocate from one heap. By default each thread that allocates gets a heap
// of its own, and memory freed there stays there: a version of the settings parsed on the
// store's thread and let go of on the window's kept a heap's worth resident per thread, and
// resident memory grew with each version read from outside. Also has freed small blocks merged
// at once rather than in bursts. Call it before any thread starts.
void UseOneHeap();

// Gives back to the system the pages of the heap that hold only freed memory. The heap keeps
// what the program lets go of for its next allocations: a save or a version read at 100,000
// phrases per page lets go of tens of megabytes, which would stay resident for the rest of the
// run. It walks the whole heap under its lock: for moments when the program is idle.
void GiveBackFreedMemory();

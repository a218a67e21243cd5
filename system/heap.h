#pragma once

// Has every thread allocate from one heap. By default each thread that allocates gets a heap
// of its own, and memory freed there stays there: a version of the settings parsed on the
// store's thread and let go of on the window's kept a heap's worth resident per thread, and
// resident memory grew with each version read from outside. Also has freed small blocks merged
// at once rather than in bursts. Call it before any thread starts.
void UseOneHeap();

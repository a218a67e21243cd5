#pragma once

// Background work (saving, merging) gives way to the window's thread when both want a core: the
// calling thread runs at a nice value 10 above the main thread's (at most 19). Best effort:
// nothing happens where the system refuses.
void SetBackgroundPriority();

// The nice value of one thread of this process (Linux: threads are scheduled one by one).
int ThreadNiceValue(long threadId);

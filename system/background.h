#pragma once

// Has the calling thread give way to the window's when both want the processor: a thread that
// parses, merges or writes a large settings file takes the processor from the window's on a
// machine with few cores, and the window then stutters for the length of a time slice. Such
// work still runs at once on a processor no one else wants. For threads that do only such work.
void YieldToTheWindow();


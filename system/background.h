#pragma once

// Has the calling thread give way to the window's when both want the processor: a thread that
// parses, merges or writes a large settings file takes the processor from the window's on a
// machine with few cores, and the window then stutters for the length of a time slice. Such
// work still runs at once on a processor no one else wants. For threads that do only such work.
void YieldToTheWindow();

// Names the calling thread as the window's: the one that background threads give way to.
void TheWindowIsThisThread();

// For each step of a long loop on a background thread (a step may take a fraction of a
// microsecond: the window is looked at every quarter of a millisecond). Where the window's
// thread is ready to run on the very processor this thread holds, this thread steps off it for
// a few milliseconds at most: Linux may leave a thread that was just preempted queued behind a
// lower-priority one until its next tick while another processor idles. Only a ready window is
// waited for, and only so long, so a lock held meanwhile costs the window no more than that.
// What it buys, in bench_eventloop's merge rows at 100,000 phrases on 2 cores: medians of 0.1 to
// 0.8 ms with it, 0.4 to 3.4 ms with nice 10 and the short slice alone (two runs each, Linux 7.3).
void GiveWayToTheWindow(unsigned steps = 1);
// What one step of a long call (a piece of a file read or written) counts as.
constexpr unsigned GiveWayPerPiece = 64;

#pragma once

#include <QStringList>

// Lets go of a list a slice at a time from the event loop, where that may free many strings:
// dropping the last reference to 100,000 phrases at once takes milliseconds that the window's
// thread should spend answering the user. Short lists, lists still shared, and lists let go of
// on a thread other than the application's, are let go of here at once.
void ReleaseInSlices(QStringList&& list);

#pragma once

#include <QStringList>

// Lets go of a list on a pool thread where that may free many strings: dropping the last
// reference to 100,000 phrases takes milliseconds that the window's thread should spend
// answering the user. Short lists, and lists still shared, are let go of here at once.
void ReleaseElsewhere(QStringList&& list);

#pragma once

#include <QString>

// Takes the lock of the folder (flock on the folder's own descriptor, held until that is closed):
// one running copy per settings folder, however it is reached. Returns the descriptor, or -1;
// `heldElsewhere` tells whether another holder is why.
int LockFolder(const QString& folder, bool* heldElsewhere);
// Lets go of a lock LockFolder took.
void UnlockFolder(int fd);
// Whether no other copy can be saving into `folder`: this process holds its lock, or nobody does.
bool NoOtherSaver(const QString& folder);

#pragma once

#include <QByteArray>
#include <QString>

// Makes `folder` and every folder above it that is missing, each synced into its parent.
bool MakeFolderDurably(const QString& folder);
// The same for an absolute path given as the bytes the file system keeps, which need not be
// UTF-8.
bool MakeFolderDurably(const QByteArray& folder);
// Syncs the folder's own entries (a rename or a new name in it) to the disk.
bool SyncFolder(const QByteArray& folder);

#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The freedesktop.org startup-notification ids a launcher hands a program it starts
// (DESKTOP_STARTUP_ID).

// The X server time an id carries ("…_TIME<time>"), 0 where it has none.
quint32 StartupIdTime(QByteArrayView id);

// The message that ends the launch feedback of `id` (the id quoted where it holds a space, a
// quote or a backslash).
QByteArray StartupRemoveMessage(QByteArrayView id);

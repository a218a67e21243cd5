/*
 * Parses and quotes startup ids as plain bytes, with no X connection needed.
 */
#include "system/startupid.h"

quint32 StartupIdTime(QByteArrayView id)
{
    const QByteArray whole = id.toByteArray();
    const qsizetype at = whole.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = whole.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

QByteArray StartupRemoveMessage(QByteArrayView id)
{
    QByteArray value = id.toByteArray();
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        // Backslashes go first, or those added before quotes would be doubled too: a"b becomes
        // "a\"b".
        value.replace('\\', "\\\\").replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

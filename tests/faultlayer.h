#pragma once

// The environment that preloads the fault layer (faultshim.c) into the saving tool: the
// `at`-th file call on `folder` fails with `kind` (an errno's name, or KILL); with `only`, only
// calls of that name count.
#include <QProcessEnvironment>

inline QProcessEnvironment FaultLayerEnvironment(const QString& folder, int at, const QString& kind,
                                                 const QString& only = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TOLVAREN_FAULT_SHIM));
    env.insert(QStringLiteral("FAULT_DIR"), folder);
    env.insert(QStringLiteral("FAULT_AT"), QString::number(at));
    env.insert(QStringLiteral("FAULT_ERRNO"), kind);
    if (!only.isEmpty())
        env.insert(QStringLiteral("FAULT_ONLY"), only);
    // A sanitizer build wants its own library first; the layer only wraps file calls.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

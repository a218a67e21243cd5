#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// What an in-process benchmark runs in: the program's own heap rule, the offscreen platform and
// a settings folder of its own, removed at the end. Made first thing in main().
class TBenchEnvironment {
protected:
    TBenchEnvironment();
    QTemporaryDir m_config;
};

class TBenchProgram : private TBenchEnvironment {
public:
    TBenchProgram(int& argc, char** argv);

private:
    QApplication m_app;
};

// A settings file with `count` phrases on each page, each marked with `tag` (every phrase of a
// version with another tag differs from this one's).
QByteArray BenchSettingsFile(int count, const QString& tag);

// A figure of the process's own in /proc/self/status, in KiB ("VmRSS", "VmHWM"; 0 where missing).
long ProcStatusKiB(const char* field);

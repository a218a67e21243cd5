// Starts each program many times in turn on the display in $DISPLAY and reports the median time
// from exec to the first window shown and the median peak memory, as ratios to the floor.
//   startup_runner [--watch WATCHER] ROUNDS FLOOR PROBE NAME=CONFIG_DIR|NAME=@PROGRAM...
// Each program reports its own first paint; with --watch, WATCHER starts it and reports, from
// outside, when its window shows text (then FLOOR must draw text).
#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Sample {
    double ms;
    long rssKb;
};

QString watcher;

Sample runOnce(const QString& program, const QString& config)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (watcher.isEmpty()) // the program reports its own first paint and ends there
        env.insert(QStringLiteral("STARTUP_REPORT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    const long long start = monotonicNs();
    if (watcher.isEmpty())
        p.start(program, {});
    else
        p.start(watcher, {program});
    if (!p.waitForFinished(30000))
        qFatal("%s did not finish", qPrintable(program));
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    long long shown = 0, exec = start;
    long rss = 0;
    const QByteArray result = out.toLatin1();
    const bool read =
        watcher.isEmpty()
            ? std::sscanf(result.constData(), "shown_ns=%lld maxrss_kb=%ld", &shown, &rss) == 2
            : std::sscanf(result.constData(), "exec_ns=%lld shown_ns=%lld maxrss_kb=%ld", &exec,
                          &shown, &rss) == 3;
    if (!read)
        qFatal("%s printed no result: %s %s", qPrintable(program), qPrintable(out),
               p.readAllStandardError().constData());
    return {double(shown - exec) / 1e6, rss};
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments();
    if (a.size() > 2 && a[1] == u"--watch") {
        watcher = a[2];
        a.remove(1, 2);
    }
    if (a.size() < 6)
        qFatal("usage: startup_runner ROUNDS BARE PROBE NAME=CONFIG_DIR|NAME=@PROGRAM...  (the "
               "first is the "
               "settings-free baseline)");
    const int rounds = a[1].toInt();
    struct Variant {
        QString name;
        QString program;
        QString config;
        std::vector<double> ms;
        std::vector<long> rss;
    };
    std::vector<Variant> variants;
    const QString empty = a[4].section(u'=', 1);
    // The floor is named by its program: the empty widget, or the one that draws a caption.
    const QString floorName = a[2].endsWith(u"captioned_window")
                                  ? QStringLiteral("window with one Japanese caption (floor)")
                                  : QStringLiteral("bare Qt window (floor)");
    variants.push_back({floorName, a[2], empty, {}, {}});
    for (qsizetype i = 4; i < a.size(); ++i) {
        // NAME=CONFIG_DIR runs the program with that settings folder; NAME=@PROGRAM runs
        // another program with the first folder.
        const QString name = a[i].section(u'=', 0, 0), value = a[i].section(u'=', 1);
        if (value.startsWith(u'@'))
            variants.push_back({name, value.mid(1), empty, {}, {}});
        else
            variants.push_back({QStringLiteral("tolvaren, ") + name, a[3], value, {}, {}});
    }
    for (Variant& v : variants) // one warm-up run each: fonts and libraries into the page cache
        runOnce(v.program, v.config);
    for (int r = 0; r < rounds; ++r) {
        for (Variant& v : variants) {
            const Sample s = runOnce(v.program, v.config);
            v.ms.push_back(s.ms);
            v.rss.push_back(s.rssKb);
        }
    }
    const double floorMs = median(variants[0].ms);
    const double floorRss = double(median(variants[0].rss));
    const double baseMs = median(variants[1].ms);
    QTextStream out(stdout);
    out << "| program | "
        << (watcher.isEmpty() ? "start-up to first show, in process" : "exec to text on the screen")
        << " (median ms) | ratio to floor | ratio to no settings"
           " | peak RSS (median KiB) | ratio to floor |\n";
    out << "|---|---|---|---|---|---|\n";
    for (const Variant& v : variants) {
        const double ms = median(v.ms);
        const long rss = median(v.rss);
        out << "| " << v.name << " | " << QString::number(ms, 'f', 1) << " | "
            << QString::number(ms / floorMs, 'f', 2) << " | "
            << QString::number(ms / baseMs, 'f', 2) << " | " << rss << " | "
            << QString::number(double(rss) / floorRss, 'f', 2) << " |\n";
    }
    out << "\n" << rounds << " rounds, programs started in turn.\n";
    return 0;
}

// The keyboard the desktop lends through its remote desktop portal, against a portal of the
// test's own on a session bus of its own: the question answered, refused, and left open.
#include "system/portalkeyboard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QtTest>

#include <optional>

namespace {
const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

// The portal's sessions: which were closed.
class FakeSessions : public QDBusVirtualObject {
public:
    QStringList closed;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() == QLatin1String("Close"))
            closed << message.path();
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// The portal: each step answers on its request's own path, as the desktop's does, late (as a
// user who takes a while), or (as a question nobody answers) never.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
public:
    enum class Answer { Share, Refuse, Never };
    Answer answer = Answer::Share;
    int answerAfterMs = 0; // how long the user takes over the question
    QStringList calls;
    QStringList created;          // the sessions' paths
    QList<QPair<int, uint>> keys; // (keysym, pressed) as they came
    QList<qint64> keyTimes;       // when each came, in ms
    QElapsedTimer clock;
    QDBusConnection bus;

    explicit FakePortal(QDBusConnection connection) : bus(connection) {}

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        calls << QStringLiteral("CreateSession");
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/t/") +
                                options.value(QStringLiteral("session_handle_token")).toString();
        created << session;
        return respond(options, message, 0, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options,
                                  const QDBusMessage& message)
    {
        calls << QStringLiteral("SelectDevices");
        return respond(options, message, 0, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString& parent, const QVariantMap& options,
                          const QDBusMessage& message)
    {
        calls << QStringLiteral("Start ") + parent;
        // The desktop's question is asked here.
        if (answer == Answer::Never)
            return requestPath(options, message);
        return respond(options, message, answer == Answer::Share ? 0 : 1,
                       {{QStringLiteral("devices"), uint(1)}}, answerAfterMs);
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath&, const QVariantMap&, int keysym, uint state)
    {
        keys << qMakePair(keysym, state);
        keyTimes << clock.elapsed();
    }

private:
    QDBusObjectPath requestPath(const QVariantMap& options, const QDBusMessage& message) const
    {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        return QDBusObjectPath(DesktopPath + QStringLiteral("/request/") + sender + u'/' +
                               options.value(QStringLiteral("handle_token")).toString());
    }
    QDBusObjectPath respond(const QVariantMap& options, const QDBusMessage& message, uint code,
                            const QVariantMap& results, int afterMs = 0)
    {
        const QDBusObjectPath path = requestPath(options, message);
        // After the call's own reply, as a portal answers.
        QTimer::singleShot(afterMs, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                path.path(), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << code << results;
            bus.send(response);
            // Then a mark on the same connection: who has it has had the answer too.
            bus.send(QDBusMessage::createSignal(QStringLiteral("/org/tolvaren/test"),
                                                QStringLiteral("org.tolvaren.test"),
                                                QStringLiteral("Answered")));
        });
        return path;
    }
};

// Counts the portal's marks after its answers, as the keyboard's own bus connection gets them.
class TAnswered : public QObject {
    Q_OBJECT
public:
    int count = 0;
    TAnswered()
    {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/tolvaren/test"),
                                              QStringLiteral("org.tolvaren.test"),
                                              QStringLiteral("Answered"), this, SLOT(mark()));
    }
public slots:
    void mark() { ++count; }
};

class TestPortalKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePortal> portal;
    FakeSessions sessions;

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (CTest runs this under dbus-run-session)");
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        portal = std::make_unique<FakePortal>(bus);
        QVERIFY(bus.registerObject(DesktopPath, portal.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerVirtualObject(DesktopPath + QStringLiteral("/session"), &sessions,
                                          QDBusConnection::SubPath));
        QVERIFY(bus.registerService(Service));
    }
    void init()
    {
        portal->answer = FakePortal::Answer::Share;
        portal->answerAfterMs = 0;
        portal->calls.clear();
        portal->keys.clear();
        portal->keyTimes.clear();
        portal->clock.start();
        sessions.closed.clear();
    }

    // Shared: lent, and keys go one by one in their order, each release after its press; the
    // caller is told once the desktop has taken the last (the window comes back only then).
    void sharedLendsTheKeyboard()
    {
        TPortalKeyboard keyboard(nullptr, 60000);
        std::optional<bool> lent;
        keyboard.Open(QString(), [&](bool given) { lent = given; });
        QTRY_VERIFY_WITH_TIMEOUT(lent.has_value(), TPortalKeyboard::TypingMs + 5000);
        QVERIFY(*lent);
        QCOMPARE(portal->calls,
                 (QStringList{"CreateSession", "SelectDevices", QStringLiteral("Start ")}));
        portal->keys.clear();
        portal->keyTimes.clear();
        std::optional<QList<QPair<int, uint>>> takenWhenSent;
        // An event loop of its own, which (unlike QTRY's waits, which sleep between their
        // looks) hands every answer on at once: the keys' spacing is the keyboard's own.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        keyboard.Press({0xffe1, 0xff63}, [&] { // Shift+Insert
            takenWhenSent = portal->keys;
            loop.quit();
        });
        loop.exec();
        const QList<QPair<int, uint>> wanted{{0xffe1, 1}, {0xff63, 1}, {0xff63, 0}, {0xffe1, 0}};
        QVERIFY(takenWhenSent.has_value());
        QCOMPARE(*takenWhenSent, wanted);
        QCOMPARE(portal->keys, wanted);
        // Paced: a desktop's input method takes a while over each key, and a Shift let go of
        // at once would be gone before the key it goes with. (A lower bound: a busy machine
        // only lengthens it.)
        for (int i = 1; i < portal->keyTimes.size(); ++i)
            QVERIFY2(portal->keyTimes[i] - portal->keyTimes[i - 1] >= TPortalKeyboard::KeyGapMs - 1,
                     qPrintable(QStringLiteral("key %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(portal->keyTimes[i] - portal->keyTimes[i - 1])));
    }

    // A second paste while the user takes a while over the question: the later one takes the
    // answer, told once; the earlier one is not told at all (its text is gone from the
    // clipboard).
    void laterPasteTakesTheAnswer()
    {
        portal->answerAfterMs = 300;
        TPortalKeyboard keyboard(nullptr, 60000);
        int earlier = 0;
        QList<bool> later;
        keyboard.Open(QString(), [&](bool) { ++earlier; });
        QTRY_VERIFY(portal->calls.contains(QStringLiteral("Start ")));
        keyboard.Open(QString(), [&](bool given) { later << given; });
        QTRY_COMPARE_WITH_TIMEOUT(later.size(), 1, TPortalKeyboard::TypingMs + 5000);
        QVERIFY(later.first());
        QCOMPARE(earlier, 0);
        QCOMPARE(portal->calls.count(QStringLiteral("CreateSession")), 1);
    }

    void refusedLendsNothing()
    {
        portal->answer = FakePortal::Answer::Refuse;
        TPortalKeyboard keyboard(nullptr, 60000);
        std::optional<bool> lent;
        keyboard.Open(QString(), [&](bool given) { lent = given; });
        QTRY_VERIFY(lent.has_value());
        QVERIFY(!*lent);
        QVERIFY(!keyboard.IsOpen());
    }

    // Nobody answers in time: the paste is given up at the deadline and the session closed; an
    // answer given after it lends nothing, and the next paste asks anew.
    void questionLeftOpenEndsAtItsDeadline_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::newRow("never answered") << -1;
        QTest::newRow("answered after the deadline") << 900;
    }
    void questionLeftOpenEndsAtItsDeadline()
    {
        QFETCH(int, answerAfterMs);
        if (answerAfterMs < 0)
            portal->answer = FakePortal::Answer::Never;
        else
            portal->answerAfterMs = answerAfterMs;
        TPortalKeyboard keyboard(nullptr, 300);
        QList<bool> told;
        keyboard.Open(QString(), [&](bool given) { told << given; });
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QVERIFY(!told.first());
        // (Sessions of the tests before may still be closing.)
        QTRY_VERIFY(sessions.closed.contains(portal->created.last()));
        if (answerAfterMs >= 0) {
            // The late answer comes, and changes nothing.
            TAnswered answered;
            QTRY_VERIFY_WITH_TIMEOUT(answered.count > 0, 10000);
            QCOMPARE(told.size(), 1);
            QVERIFY(!keyboard.IsOpen());
        }
        portal->answerAfterMs = 0;
        std::optional<bool> lent;
        portal->answer = FakePortal::Answer::Share;
        lent.reset();
        keyboard.Open(QString(), [&](bool given) { lent = given; });
        QTRY_VERIFY_WITH_TIMEOUT(lent.has_value(), TPortalKeyboard::TypingMs + 5000);
        QVERIFY(*lent);
        QCOMPARE(portal->calls.count(QStringLiteral("CreateSession")), 2);
    }
};

QTEST_MAIN(TestPortalKeyboard)
#include "test_portalkeyboard.moc"

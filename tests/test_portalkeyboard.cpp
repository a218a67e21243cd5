// The keyboard the desktop lends through its remote desktop portal, against a portal of the
// test's own on a session bus of its own: the question answered, refused, and left open.
#include "system/portalkeyboard.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtTest>

#include <optional>

namespace {
const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

// The portal: each step answers on its request's own path, as the desktop's does, or (as a
// question nobody answers) never.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
public:
    enum class Answer { Share, Refuse, Never };
    Answer answer = Answer::Share;
    QStringList calls;
    QList<QPair<int, uint>> keys; // (keysym, pressed) as they came
    QDBusConnection bus;

    explicit FakePortal(QDBusConnection connection) : bus(connection) {}

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        calls << QStringLiteral("CreateSession");
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/t/") +
                                options.value(QStringLiteral("session_handle_token")).toString();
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
                       {{QStringLiteral("devices"), uint(1)}});
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath&, const QVariantMap&, int keysym, uint state)
    {
        keys << qMakePair(keysym, state);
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
                            const QVariantMap& results)
    {
        const QDBusObjectPath path = requestPath(options, message);
        // After the call's own reply, as a portal answers.
        QTimer::singleShot(0, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                path.path(), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << code << results;
            bus.send(response);
        });
        return path;
    }
};

class TestPortalKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePortal> portal;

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
        QVERIFY(bus.registerService(Service));
    }
    void init()
    {
        portal->answer = FakePortal::Answer::Share;
        portal->calls.clear();
        portal->keys.clear();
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
        std::optional<QList<QPair<int, uint>>> takenWhenSent;
        keyboard.Press({0xffe1, 0xff63}, [&] { takenWhenSent = portal->keys; }); // Shift+Insert
        const QList<QPair<int, uint>> wanted{{0xffe1, 1}, {0xff63, 1}, {0xff63, 0}, {0xffe1, 0}};
        QTRY_COMPARE(portal->keys, wanted);
        QTRY_VERIFY(takenWhenSent.has_value());
        QCOMPARE(*takenWhenSent, wanted);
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

    // Nobody answers: the paste is given up at the deadline, and the next one asks anew.
    void questionLeftOpenEndsAtItsDeadline()
    {
        portal->answer = FakePortal::Answer::Never;
        TPortalKeyboard keyboard(nullptr, 300);
        std::optional<bool> lent;
        keyboard.Open(QString(), [&](bool given) { lent = given; });
        QTRY_VERIFY_WITH_TIMEOUT(lent.has_value(), 10000);
        QVERIFY(!*lent);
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

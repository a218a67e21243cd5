// The shortcut that brings the window forward: its forms, the dialog that records it, and
// GNOME's custom shortcut that holds it there.
#include "fixture.h"

#include "system/gnomeshortcut.h"
#include "system/keycombo.h"
#include "widgets/shortcutdialog.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

// Checks how a key combination is parsed, shown, recorded in a dialog and stored as a GNOME custom
// shortcut. The data-driven tests feed texts to the parser and compare each output form, while the
// dialog tests run a real modal loop and answer it from a queued callback. The last test writes
// through the code under test and reads the result back with the gsettings tool, against settings
// kept in a temporary directory. Its steps build on each other: one shortcut is set up first, the
// program's entry is added beside it, collides, changes and is removed, so their order matters.
Q_DECLARE_METATYPE(std::optional<TKeyCombo>)

namespace {
// Runs the command-line tool and returns its trimmed standard output. Exit code and error output
// are not looked at, so a set gives empty text either way, and it is the get calls after it that
// prove what was stored.
QString gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

const QString MediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
// The trailing colon matters: this schema has no fixed path, and gsettings takes such a schema as
// SCHEMA:PATH, so Entry + Ours and Entry + Theirs each name one entry.
const QString Entry =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:");
const QString Ours = QString::fromLatin1(GnomeShortcut::Path);
const QString Theirs =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
} // namespace

class TestShortcut : public QObject {
    Q_OBJECT

    // Runs the dialog and lets `act` answer it; returns whether it was accepted.
    static bool runDialog(TShortcutDialog& dialog, const std::function<void()>& act)
    {
        bool acted = false;
        // Queued before exec() blocks, so it runs inside the dialog's own event loop. With the
        // dialog as context, the callback is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            acted = true;
            act();
            // A QVERIFY or QCOMPARE that fails in `act` returns from `act` alone, leaving the
            // dialog open. Closing it here lets exec() return; -1 is neither Accepted nor
            // Rejected, so the caller gets false.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        const int result = dialog.exec();
        return acted && result == QDialog::Accepted;
    }

private slots:
    // A dialog here can be the last visible window, and by default closing that one asks the
    // application to quit, which would disturb the event loops of later tests.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Qt Test pairs the slots by name: forms_data() fills the table, then forms() runs once for
    // each row.
    void forms_data();
    void forms();
    void dialogRecordsKeys();
    void dialogWithoutAWay();
    void menuItemOpensTheDialog();

    void gnomeTexts_data();
    void gnomeTexts();
    void gnomeEntry();
};

void TestShortcut::forms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("portal");
    QTest::addColumn<QString>("gnome");
    QTest::addColumn<uint>("keysym");
    // The letter is upper case in the stored and shown texts but lower case for the portal and
    // GNOME, and the keysym is that of the lower-case letter: 0x79 is "y", not "Y".
    QTest::newRow("Ctrl+Alt+Y") << "Ctrl+Alt+Y"
                                << "Ctrl+Alt+Y"
                                << "CTRL+ALT+y"
                                << "<Primary><Alt>y" << 0x79u;
    // One modifier has four spellings: Meta in the stored text, Super for the user, LOGO for the
    // portal and <Super> for GNOME.
    QTest::newRow("Super") << "Meta+Y"
                           << "Super+Y"
                           << "LOGO+y"
                           << "<Super>y" << 0x79u;
    QTest::newRow("a function key with Shift") << "Ctrl+Shift+F5"
                                               << "Ctrl+Shift+F5"
                                               << "CTRL+SHIFT+F5"
                                               << "<Primary><Shift>F5" << 0xffc2u;
    QTest::newRow("a digit") << "Ctrl+Alt+5"
                             << "Ctrl+Alt+5"
                             << "CTRL+ALT+5"
                             << "<Primary><Alt>5" << 0x35u;
    QTest::newRow("Space") << "Alt+Space"
                           << "Alt+Space"
                           << "ALT+space"
                           << "<Alt>space" << 0x20u;
    QTest::newRow("Page Down") << "Ctrl+PgDown"
                               << "Ctrl+PgDown"
                               << "CTRL+Page_Down"
                               << "<Primary>Page_Down" << 0xff56u;
    // Typing, not a shortcut, and what no desktop names alike: refused.
    for (const char* refused :
         {"Y", "Shift+Y", "Ctrl+Alt+Left", "Ctrl+Ctrl+Y", "Hyper+Y", "Ctrl+", "", "Ctrl+Alt+Ä"})
        QTest::newRow(qPrintable(QStringLiteral("refused: \"%1\"").arg(QString::fromUtf8(refused))))
            << QString::fromUtf8(refused) << ""
            << ""
            << "" << 0u;
}

void TestShortcut::forms()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, portal);
    QFETCH(QString, gnome);
    QFETCH(uint, keysym);
    const std::optional<TKeyCombo> combo = TKeyCombo::FromText(text);
    // An empty "shown" marks a refused row, so the parser has to give no combination and the other
    // columns are not compared.
    if (shown.isEmpty()) {
        QVERIFY(!combo);
        return;
    }
    QVERIFY(combo);
    // The stored text must survive a round trip: parsed and written again, it is the same string.
    QCOMPARE(combo->Text(), text);
    QCOMPARE(combo->Shown(), shown);
    QCOMPARE(combo->PortalTrigger(), portal);
    QCOMPARE(combo->GnomeAccelerator(), gnome);
    QCOMPARE(combo->X11Keysym(), keysym);
    QCOMPARE(TKeyCombo::FromText(text.toLower()), combo); // as a hand-edited file may have it
}

void TestShortcut::dialogRecordsKeys()
{
    QWidget parent;
    const TKeyCombo before{Qt::ControlModifier | Qt::AltModifier, Qt::Key_Y};
    {
        TShortcutDialog dialog(&parent, before, QStringLiteral("where"), true);
        QCOMPARE(dialog.Keys->text(), QStringLiteral("Ctrl+Alt+Y"));
        // With an input method active, key presses could go into composing text and not reach the
        // field as keys.
        QVERIFY(!dialog.Keys->testAttribute(Qt::WA_InputMethodEnabled));
        QCOMPARE(dialog.Where->text(), QStringLiteral("where"));
        // A combination pressed is taken; a key alone, or with Shift alone, is refused and
        // said; Return then accepts what the field holds.
        QVERIFY(runDialog(dialog, [&] {
            // The field has the focus from the start, so keys can be pressed without clicking into
            // it.
            QVERIFY(dialog.Keys->hasFocus());
            // The shown order is fixed, not that of the flags: Meta | Shift with K reads
            // "Shift+Super+K".
            QTest::keyClick(dialog.Keys, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
            QCOMPARE(dialog.Keys->text(), QStringLiteral("Shift+Super+K"));
            QTest::keyClick(dialog.Keys, Qt::Key_J);
            QTest::keyClick(dialog.Keys, Qt::Key_J, Qt::ShiftModifier);
            QCOMPARE(dialog.Keys->text(), QStringLiteral("Shift+Super+K"));
            QVERIFY(dialog.Hint->text().contains(QStringLiteral("Ctrl、Alt か Super")));
            QTest::keyClick(dialog.Keys, Qt::Key_Return);
        }));
        // The choice is still readable after the dialog has closed. The extra parentheses keep the
        // comma inside the braces from splitting the macro's arguments.
        QCOMPARE(dialog.Chosen(), (TKeyCombo{Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_K}));
    }
    {
        // Escape cancels, whatever was pressed.
        TShortcutDialog dialog(&parent, before, {}, true);
        QVERIFY(!runDialog(dialog, [&] {
            QTest::keyClick(dialog.Keys, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyClick(dialog.Keys, Qt::Key_Escape);
        }));
    }
    {
        // Backspace empties the field: none; a suggestion's button puts its keys in.
        TShortcutDialog dialog(&parent, before, {}, true);
        QVERIFY(runDialog(dialog, [&] {
            QTest::keyClick(dialog.Keys, Qt::Key_Backspace);
            QCOMPARE(dialog.Keys->text(), QStringLiteral("なし"));
            // No combination is a valid choice of its own, given as an empty optional, and differs
            // from cancelling, which runDialog() reports as false.
            QVERIFY(!dialog.Chosen());
            // The buttons stand in the order of Suggested(), so the last button must put in the
            // last suggestion.
            dialog.Suggestions.last()->click();
            QCOMPARE(dialog.Keys->text(), TShortcutDialog::Suggested().last().Shown());
            dialog.Ok->click();
        }));
        QCOMPARE(dialog.Chosen(), TShortcutDialog::Suggested().last());
    }
    {
        TShortcutDialog dialog(&parent, before, {}, true);
        // This button does what Backspace does in the field, and the empty choice can be accepted.
        QVERIFY(runDialog(dialog, [&] { dialog.NoKeys->click(), dialog.Ok->click(); }));
        QVERIFY(!dialog.Chosen());
    }
}

void TestShortcut::dialogWithoutAWay()
{
    // Where the program can bind nothing, the dialog only says how to do it by hand.
    QWidget parent;
    TShortcutDialog dialog(&parent, std::nullopt, QStringLiteral("by hand"), false);
    QVERIFY(!dialog.Keys->isEnabled());
    // isHidden() and not !isVisible(): before the dialog is shown no child is visible, but only
    // one hidden explicitly reports hidden.
    QVERIFY(dialog.Ok->isHidden());
    QCOMPARE(dialog.Cancel->text(), QStringLiteral("閉じる"));
    // Return must not accept here. If it leaves the dialog open, runDialog() closes it and the
    // answer is still false.
    QVERIFY(!runDialog(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); }));
}

void TestShortcut::menuItemOpensTheDialog()
{
    // Here (Qt's offscreen platform) the session offers no way: the dialog says how to bind the
    // command by hand, and nothing changes.
    FormFixture f;
    f.startShown();
    TMainForm& w = *f.form;
    const QByteArray before = f.settingsFile();
    QString said;
    QTimer poll;
    poll.setInterval(5);
    // Started before the menu item is triggered, because a modal dialog may block inside
    // trigger(). The timer still fires in the dialog's loop, reads the text, then cancels.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* dialog = qobject_cast<TShortcutDialog*>(QApplication::activeModalWidget())) {
            said = dialog->Where->text();
            dialog->Cancel->click();
        }
    });
    poll.start();
    w.Shortcut1->trigger();
    QTRY_VERIFY(!said.isEmpty());
    QVERIFY(said.contains(QStringLiteral("コマンド tolvaren")));
    // The settings file is compared byte for byte with its content from before the dialog.
    QCOMPARE(f.settingsFile(), before);
    f.stop();
}

void TestShortcut::gnomeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("strings");
    // The texts are in the form gsettings prints: an empty array carries its type, "@as", since it
    // has no element to show it.
    QTest::newRow("empty array") << "@as []" << QStringList{};
    QTest::newRow("two paths") << "['/a/', '/b/']" << QStringList{"/a/", "/b/"};
    // A lone string outside an array is read as a list of one, with the backslash escape removed.
    QTest::newRow("a quote inside") << R"('it\'s')" << QStringList{"it's"};
    QTest::newRow("double quotes") << R"(["say 'hi'"])" << QStringList{"say 'hi'"};
}

void TestShortcut::gnomeTexts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, strings);
    QCOMPARE(GnomeShortcut::StringsIn(text), strings);
    // And the accelerators and commands GNOME reads.
    QVERIFY(GnomeShortcut::SameAccelerator("<Control><Alt>y", "<Primary><Alt>Y"));
    // Modifiers compare as a set, whatever their order, with <Ctrl> the same as <Primary> and
    // <Mod1> the same as <Alt>.
    QVERIFY(GnomeShortcut::SameAccelerator("<Alt><Primary>y", "<Ctrl><Mod1>y"));
    QVERIFY(!GnomeShortcut::SameAccelerator("<Primary>y", "<Primary><Alt>y"));
    // Two empty accelerators do not match, so an unbound shortcut never counts as using the same
    // keys.
    QVERIFY(!GnomeShortcut::SameAccelerator("", ""));
    QCOMPARE(GnomeShortcut::Command("/usr/bin/tolvaren"), QStringLiteral("/usr/bin/tolvaren"));
    // A path the shell would split is put in single quotes, and a quote inside it becomes '\'' :
    // close, escaped quote, open again. The plain path above stays unquoted.
    QCOMPARE(GnomeShortcut::Command("/home/a b/it's/tolvaren"),
             QStringLiteral("'/home/a b/it'\\''s/tolvaren'"));
}

// The entry written to GNOME's settings (a settings file of their own here), beside the user's
// own custom shortcut; a combination GNOME has is said with its name; none removes the entry
// alone.
void TestShortcut::gnomeEntry()
{
    QTemporaryDir home;
    // Child processes inherit both variables, so the settings go to a key file under the temporary
    // directory and the user's real ones stay untouched.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("GSETTINGS_BACKEND"); });
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        QFAIL("gsettings is missing (make test installs libglib2.0-bin)");
    QVERIFY(gsettings({"set", MediaKeys, "custom-keybindings", "['" + Theirs + "']"}).isEmpty());
    gsettings({"set", Entry + Theirs, "name", "'Terminal'"});
    gsettings({"set", Entry + Theirs, "binding", "'<Super>t'"});
    QCOMPARE(gsettings({"get", MediaKeys, "custom-keybindings"}), "['" + Theirs + "']");

    const QString program = QStringLiteral("/opt/my apps/tolvaren");
    // An empty string means success; otherwise Set() returns the message for the user.
    QCOMPARE(GnomeShortcut::Set(TKeyCombo::FromText("Ctrl+Alt+Y"), program), QString());
    QCOMPARE(gsettings({"get", MediaKeys, "custom-keybindings"}),
             "['" + Theirs + "', '" + Ours + "']");
    QCOMPARE(gsettings({"get", Entry + Ours, "name"}), QStringLiteral("'Tolvaren'"));
    // Two layers of quotes: the space makes the command '/opt/my apps/tolvaren', and gsettings
    // prints a string that holds single quotes inside double ones.
    QCOMPARE(gsettings({"get", Entry + Ours, "command"}),
             QStringLiteral("\"'/opt/my apps/tolvaren'\""));
    QCOMPARE(gsettings({"get", Entry + Ours, "binding"}), QStringLiteral("'<Primary><Alt>y'"));

    // Taken: by the user's own shortcut, and by GNOME's (Super+H hides the window).
    QCOMPARE(GnomeShortcut::Set(TKeyCombo::FromText("Meta+T"), program),
             QStringLiteral("Super+T はほかのショートカット (Terminal) が使っています"));
    // Nothing in this test binds Super+H, so the clash comes from GNOME's default value, and the
    // message gives the settings key's name where a custom shortcut gives its own.
    QCOMPARE(GnomeShortcut::Set(TKeyCombo::FromText("Meta+H"), program),
             QStringLiteral("Super+H はほかのショートカット (minimize) が使っています"));
    // A refused combination leaves the earlier binding as it was.
    QCOMPARE(gsettings({"get", Entry + Ours, "binding"}), QStringLiteral("'<Primary><Alt>y'"));
    // Set again, the entry is not listed twice.
    QCOMPARE(GnomeShortcut::Set(TKeyCombo::FromText("Ctrl+Alt+K"), program), QString());
    QCOMPARE(gsettings({"get", MediaKeys, "custom-keybindings"}),
             "['" + Theirs + "', '" + Ours + "']");

    QCOMPARE(GnomeShortcut::Set(std::nullopt, program), QString());
    QCOMPARE(gsettings({"get", MediaKeys, "custom-keybindings"}), "['" + Theirs + "']");
    // Removal also resets the entry's own values, not just its place in the list, so the old
    // binding reads as empty.
    QCOMPARE(gsettings({"get", Entry + Ours, "binding"}), QStringLiteral("''"));
    QCOMPARE(gsettings({"get", Entry + Theirs, "binding"}), QStringLiteral("'<Super>t'"));
}

// Creates the QApplication that the widgets need and runs the slots. The moc include follows
// because a Q_OBJECT class defined in a source file needs its generated code compiled in with it.
QTEST_MAIN(TestShortcut)
#include "test_shortcut.moc"

// The delete confirmation box as it stands on screen, under a desktop's own button convention
// (XDG_CURRENT_DESKTOP set by the test's caller; run on a real X server).
#include "fixture.h"

#include <QDialogButtonBox>

class TestDeleteBox : public QObject {
    Q_OBJECT
    FormFixture f;

    // Where the buttons of a shown box stand, left to right, by caption.
    static QStringList buttonsLeftToRight(QMessageBox& box)
    {
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            return {};
        QList<QAbstractButton*> buttons = box.buttons();
        std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
        });
        QStringList captions;
        for (QAbstractButton* b : buttons)
            captions << b->text();
        box.hide();
        return captions;
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { f.startShown(); }
    void cleanup() { f.stop(); }

    void okStandsLeftOfCancel()
    {
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
        // Under KDE a plain box already puts OK first, so that run passes without the fix too:
        // it guards that the fix keeps KDE's order. Only the GNOME run, with its control below,
        // can catch the fix missing.
        if (desktop == u"GNOME") {
            // The desktop's convention is in force here: a plain box puts the rejecting button
            // first, so the check below can tell.
            QMessageBox plain;
            plain.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            plain.addButton(QStringLiteral("ｷｬﾝｾﾙ"), QMessageBox::RejectRole);
            QCOMPARE(buttonsLeftToRight(plain), QStringList({"ｷｬﾝｾﾙ", "OK"}));
        }
        QStringList shown;
        QString focused;
        SetMessageBoxHook([&](QMessageBox& box) -> QAbstractButton* {
            shown = buttonsLeftToRight(box);
            focused = box.defaultButton() ? box.defaultButton()->text() : QString();
            return nullptr;
        });
        f.form->ListBox->Append(QStringLiteral("A"));
        FormFixture::select(f.form->ListBox, 0);
        f.form->ButtonDelClick();
        QCOMPARE(shown, QStringList({"OK", "ｷｬﾝｾﾙ"}));
        QCOMPARE(focused, QStringLiteral("OK"));
        QCOMPARE(f.form->ListBox->Count(), 1); // Esc kept the phrase
    }
};

QTEST_MAIN(TestDeleteBox)
#include "test_deletebox.moc"

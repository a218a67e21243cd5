// The merge of the user's unsaved changes with a version of the settings file changed outside,
// and the union with a conflict copy whose base is unknown.
#include "settings/merge.h"
#include "settings/mergequeue.h"
#include "settings/sync.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
// "A B C" -> {"A", "B", "C"}; "" -> {}.
QStringList L(const char* words)
{
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

LoadedSettings pages(const char* one, const char* two)
{
    LoadedSettings s = StoredSettings().Contents();
    s.pages = {L(one), L(two)};
    s.colorLines = QStringList(16, QString());
    return s;
}
} // namespace

class TestMerge : public QObject {
    Q_OBJECT

private slots:
    void phrases_data()
    {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("merged");
        auto row = [](const char* name, const char* base, const char* mine, const char* theirs,
                      const char* merged) {
            QTest::newRow(name) << L(base) << L(mine) << L(theirs) << L(merged);
        };
        row("only the user changed", "A B C", "A B C D", "A B C", "A B C D");
        row("only the file changed", "A B", "A B", "X A B", "X A B");
        row("add/add: after its neighbour", "A B", "A B C", "A B D", "A B C D");
        row("add after a neighbour the file removed: at the end", "A B", "A B C", "A", "A C");
        row("adds in a row keep their order", "A", "A X Y", "A Z", "A X Y Z");
        row("add at the top", "A B", "N A B", "A B C", "N A B C");
        row("the same text added on both sides: once", "A", "A X", "A Y X", "A Y X");
        row("empty base after an unreadable start: at the end", "", "N1 N2", "O1 O2",
            "O1 O2 N1 N2");
        row("delete/unchanged", "A B C", "A C", "A B C D", "A C D");
        row("delete/edit: the file's edit stays", "A B C", "A C", "A B2 C", "A B2 C");
        row("delete/delete", "A B C", "A C", "A C D", "A C D");
        row("delete/moved in the file", "A B C", "A C", "B A C D", "A C D");
        row("edit/unchanged: in place", "A B C", "A B2 C", "X A B C", "X A B2 C");
        row("edit/delete: the new text added", "A B C", "A B2 C", "A C", "A B2 C");
        row("edit/edit: both texts", "A B C", "A B1 C", "A B2 C", "A B1 B2 C");
        row("edit/edit, the same text", "A B C", "A B2 C", "A B2 C D", "A B2 C D");
        row("move/unchanged", "A B C D", "A D B C", "A B C D E", "A D B C E");
        row("move/delete: stays deleted", "A B C D", "A D B C", "A B C", "A B C");
        row("move to the top", "A B C", "C A B", "A B C X", "C A B X");
        row("move after a neighbour the file removed: the file's place", "A B C D", "A D B C",
            "B C D", "B C D");
        row("the same phrase twice: the one the user deleted", "A B A", "A B", "A B A C", "A B C");
        row("the same phrase twice: added again", "A", "A A", "A B", "A A B");
        row("twins: the user deletes one the file edited", "A A B", "A B", "C A B", "C A B");
        row("twins: the user edits one the file deleted", "A A B", "C A B", "A B", "C A B");
        row("twins: both delete one", "A A B", "A B", "A B", "A B");
        row("twins: the user moves one", "A B A", "B A A", "A B A C", "B A A C");
        row("twins: the file moves one", "A B A", "A B A X", "B A A", "B A A X");
        row("every kind at once", "A B C D E", "B2 A D C F", "A B C D E G", "B2 A D C F G");
    }

    void phrases()
    {
        QFETCH(QStringList, base);
        QFETCH(QStringList, mine);
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, merged);
        QCOMPARE(MergePhrases(base, mine, theirs), merged);
    }

    // Random changes on both sides, with texts from a small alphabet so that equal texts meet:
    // nothing either side added is lost, no phrase that neither side touched is lost, and a
    // side that changed nothing gives the other side's lists.
    void nothingAddedIsLost()
    {
        QRandomGenerator random(20261214);
        // Half the new texts are the side's own, half from the base's alphabet.
        auto text = [&](const QString& tag) {
            return random.bounded(2) ? tag + QString::number(random.bounded(1000))
                                     : QString(QChar(u'a' + random.bounded(4)));
        };
        QSet<QString> introduced; // texts a side inserted or edited in, this round
        auto change = [&](QStringList list, const QString& tag) {
            const int steps = random.bounded(4);
            for (int s = 0; s < steps; ++s) {
                const int kind = random.bounded(4);
                if (kind == 0 || list.isEmpty()) {
                    const QString fresh = text(tag);
                    introduced << fresh;
                    list.insert(random.bounded(list.size() + 1), fresh);
                } else if (kind == 1) {
                    list.removeAt(random.bounded(list.size()));
                } else if (kind == 2) {
                    const QString fresh = text(tag);
                    introduced << fresh;
                    list[random.bounded(list.size())] = fresh;
                } else {
                    const QString moved = list.takeAt(random.bounded(list.size()));
                    list.insert(random.bounded(list.size() + 1), moved);
                }
            }
            return list;
        };
        for (int round = 0; round < 3000; ++round) {
            introduced.clear();
            QStringList base;
            for (int i = random.bounded(6); i > 0; --i)
                base << QString(QChar(u'a' + random.bounded(4)));
            const QStringList mine = change(base, QStringLiteral("m"));
            const QStringList theirs = change(base, QStringLiteral("t"));
            const QStringList merged = MergePhrases(base, mine, theirs);
            const auto lost = [&](const QString& text) {
                return qPrintable(
                    QStringLiteral("%1 lost: base %2, mine %3, theirs %4")
                        .arg(text, base.join(u' '), mine.join(u' '), theirs.join(u' ')));
            };
            for (const QStringList* side : {&mine, &theirs})
                for (const QString& text : *side)
                    if (!base.contains(text))
                        QVERIFY2(merged.count(text) >= side->count(text), lost(text));
            // Of a text the base holds n times and no side added, one side touched n - k and
            // the other n - l of them: where the choice is free, the same ones, so that at
            // least min(k, l) stay.
            for (const QString& text : base)
                if (!introduced.contains(text))
                    QVERIFY2(merged.count(text) >= std::min(mine.count(text), theirs.count(text)),
                             lost(text));
            QCOMPARE(MergePhrases(base, base, theirs), theirs);
            QCOMPARE(MergePhrases(base, mine, base), mine);
        }
    }

    void bothPagesAndTheValues()
    {
        LoadedSettings base = pages("A", "P");
        LoadedSettings mine = pages("A B", "P");
        mine.stayOnTop = true; // the user's change
        LoadedSettings theirs = pages("A", "P Q");
        theirs.colorDef = 255; // the file's change
        theirs.colorLines = QStringList(16, QStringLiteral("x"));
        const LoadedSettings merged = MergeSettings(base, mine, theirs);
        QCOMPARE(merged.pages[0], L("A B"));
        QCOMPARE(merged.pages[1], L("P Q"));
        QCOMPARE(merged.stayOnTop, std::optional<bool>(true));
        QCOMPARE(merged.colorDef, std::optional<int32_t>(255));
        QCOMPARE(merged.colorLines, theirs.colorLines);
        // A value the file does not give stays the window's.
        theirs.colorDef.reset();
        QCOMPARE(MergeSettings(base, mine, theirs).colorDef, std::optional<int32_t>(0));
        // Paste after copy, turned on elsewhere while the window had it off, is on; turned off
        // here while the file keeps the old value, off.
        base.pasteAfterCopy = mine.pasteAfterCopy = false;
        theirs.pasteAfterCopy = true;
        QCOMPARE(MergeSettings(base, mine, theirs).pasteAfterCopy, std::optional<bool>(true));
        base.pasteAfterCopy = theirs.pasteAfterCopy = true;
        mine.pasteAfterCopy = false;
        QCOMPARE(MergeSettings(base, mine, theirs).pasteAfterCopy, std::optional<bool>(false));
    }

    void conflictCopyWithoutBase()
    {
        LoadedSettings file = pages("A B C", "");
        LoadedSettings copy = pages("X A B", "Y");
        copy.stayOnTop.reset();
        copy.colorDef = 7;
        file.colorDef.reset();
        const LoadedSettings united = UniteSettings(file, copy);
        QCOMPARE(united.pages[0], L("A B C X"));
        QCOMPARE(united.pages[1], L("Y"));
        QCOMPARE(united.stayOnTop, file.stayOnTop); // the file has one: the copy's is not taken
        QCOMPARE(united.colorDef, std::optional<int32_t>(7)); // the file has none
        QCOMPARE(UniteSettings(united, copy), united);        // the same copy twice
        QCOMPARE(UniteSettings(pages("A", ""), pages("A A", "")).pages[0], L("A A"));
    }

    void syncTakesVersionsInOrder()
    {
        TSettingsSync sync;
        sync.Reset(pages("A", ""), 0);
        // Nothing of the user's: the file is shown as it is, and nothing is saved.
        auto outcome = sync.Incorporate(pages("A", ""), {pages("A X", ""), 1});
        QVERIFY(outcome);
        QCOMPARE(outcome->show.pages[0], L("A X"));
        QVERIFY(!outcome->save);
        // An older or the same generation again changes nothing.
        QVERIFY(!sync.Incorporate(pages("A X", ""), {pages("Z", ""), 1}));
        // With a change of the user's not on disk: merged, and saved.
        outcome = sync.Incorporate(pages("A X N", ""), {pages("A X Y", ""), 2});
        QVERIFY(outcome);
        QCOMPARE(outcome->show.pages[0], L("A X N Y"));
        QVERIFY(outcome->save);
        QCOMPARE(sync.Base().pages[0], L("A X Y"));
        // A save for an older generation does not move the base; one for this one does.
        sync.Saved({pages("old", ""), 1});
        QCOMPARE(sync.Base().pages[0], L("A X Y"));
        sync.Saved({pages("A X N Y", ""), 2});
        QCOMPARE(sync.Base().pages[0], L("A X N Y"));
    }

    // A page the merge leaves as the window holds it comes back as the window's own array, even
    // where the version read from outside holds it in strings of its own: the window then
    // takes it as unchanged without comparing a page of phrases on its thread.
    void mergeHandsBackAnUnchangedPage()
    {
        const LoadedSettings mine = pages("A B N", "P Q");
        std::optional<TSettingsSync::Outcome> shown;
        TMergeQueue queue([&] { return mine; },
                          [&](const TMergeQueue::Job&, const TSettingsSync::Outcome& outcome) {
                              shown = outcome;
                          });
        queue.Sync().Reset(pages("A B", "P Q"), 0);
        queue.Incorporate({pages("A B C", "P Q"), 1}); // its strings are its own
        QTRY_VERIFY(shown.has_value());
        QCOMPARE(shown->show.pages[0], L("A B N C"));
        QCOMPARE(shown->show.pages[1], mine.pages[1]);
        QVERIFY(shown->show.pages[1].constData() == mine.pages[1].constData());
    }

    void syncMergesConflictCopies()
    {
        TSettingsSync sync;
        sync.Reset(pages("A B", ""), 0);
        // With the version it was made from: the copy's changes, a delete included.
        TConflictCopy known{QStringLiteral("c"), "fp", pages("A C", ""), pages("A B", "")};
        TSettingsSync::Outcome outcome = TSettingsSync::MergeCopy(pages("A B D", ""), known);
        QCOMPARE(outcome.show.pages[0], L("A C D"));
        QVERIFY(outcome.save);
        // What the copy kept but the window lacks (the version that beat the copy never had it)
        // comes back: nothing of the copy's is lost.
        outcome = TSettingsSync::MergeCopy(pages("D", ""), known);
        QCOMPARE(outcome.show.pages[0], L("D C A"));
        // Without: only what the window lacks is added, after its neighbour in the copy.
        TConflictCopy unknown{QStringLiteral("c"), "fp", pages("A C", ""), std::nullopt};
        unknown.settings.stayOnTop.reset();
        outcome = TSettingsSync::MergeCopy(pages("A B D", ""), unknown);
        QCOMPARE(outcome.show.pages[0], L("A C B D"));
        outcome = TSettingsSync::MergeCopy(outcome.show, unknown);
        QVERIFY(!outcome.save);
    }
};

QTEST_GUILESS_MAIN(TestMerge)
#include "test_merge.moc"

// The phrase list places its rows by arithmetic instead of the list view's own layout. A plain
// list view with the same rows, size and settings is the reference: every key, click, scroll
// and place must come out the same on both.
#include "phrases/listbox.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace {
constexpr int RowHeight = 18;

class FixedRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {1, RowHeight};
    }
};

QStringList phrases(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("phrase %1").arg(i);
    return out;
}

// The list and its reference, side by side with the same rows.
struct Pair {
    Pair(int count, int height)
    {
        list = std::make_unique<TListBox>(nullptr, RowHeight);
        list->Assign(phrases(count));
        model = std::make_unique<QStringListModel>(phrases(count));
        reference = std::make_unique<QListView>();
        reference->setModel(model.get());
        reference->setItemDelegate(new FixedRows(reference.get()));
        reference->setUniformItemSizes(true);
        reference->setSelectionMode(QAbstractItemView::SingleSelection);
        reference->setEditTriggers(QAbstractItemView::NoEditTriggers);
        reference->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        reference->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference->setTextElideMode(Qt::ElideNone);
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list.get()),
                                        static_cast<QAbstractItemView*>(reference.get())}) {
            view->resize(200, height);
            view->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QVERIFY(QTest::qWaitForWindowExposed(reference.get()));
        if (count > 0)
            reference->setCurrentIndex(model->index(0));
        reference->selectionModel()->clearSelection();
        list->selectionModel()->clearSelection();
    }

    // Both views after the same step: the same current row, top row and scroll range.
    void same(const char* step) const
    {
        const QByteArray what = QByteArray("after ") + step;
        auto tell = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("%s", what.constData());
        });
        QCOMPARE(list->currentIndex().row(), reference->currentIndex().row());
        QCOMPARE(list->verticalScrollBar()->value(), reference->verticalScrollBar()->value());
        QCOMPARE(list->verticalScrollBar()->maximum(), reference->verticalScrollBar()->maximum());
        QCOMPARE(list->verticalScrollBar()->pageStep(), reference->verticalScrollBar()->pageStep());
        QCOMPARE(list->ItemIndex(), reference->selectionModel()->selectedIndexes().isEmpty()
                                        ? -1
                                        : reference->selectionModel()->selectedIndexes()[0].row());
        for (int row : {0, 1, list->verticalScrollBar()->value(), list->Count() - 1}) {
            if (row < 0 || row >= list->Count())
                continue;
            QCOMPARE(list->visualRect(list->model()->index(row, 0)),
                     reference->visualRect(model->index(row)));
        }
        const int width = list->viewport()->width();
        for (QPoint p :
             {QPoint(5, 0), QPoint(5, RowHeight - 1), QPoint(5, RowHeight), QPoint(width - 1, 40),
              QPoint(width, 40), QPoint(5, -1), QPoint(5, list->viewport()->height() - 1)})
            QVERIFY2(list->indexAt(p).row() == reference->indexAt(p).row(), what.constData());
    }

    std::unique_ptr<TListBox> list;
    std::unique_ptr<QStringListModel> model;
    std::unique_ptr<QListView> reference;
};
} // namespace

class TestListBox : public QObject {
    Q_OBJECT
private slots:
    void keysAndScrollsAsTheListView_data();
    void keysAndScrollsAsTheListView();
    void clicksAndPlacesAsTheListView_data();
    void clicksAndPlacesAsTheListView();
    void changesKeepTheRowsInStep();
    void aListGivenFromElsewhereBecomesItsOwn();
    void aListKeptAsideSharesWhatItIsGiven();
    void contentsFollowEveryChange_data();
    void contentsFollowEveryChange();
};

void TestListBox::keysAndScrollsAsTheListView_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    // The view's height in rows: whole, with a part row, a single row, less than one; lists
    // shorter than the view, one row and none.
    QTest::newRow("long list, 10 whole rows") << 200 << 10 * RowHeight + 4;
    QTest::newRow("long list, a part row") << 200 << 10 * RowHeight + 13;
    QTest::newRow("long list, one row") << 50 << RowHeight + 6;
    QTest::newRow("long list, under a row") << 50 << RowHeight / 2 + 4;
    QTest::newRow("shorter than the view") << 5 << 10 * RowHeight;
    QTest::newRow("exactly the view") << 10 << 10 * RowHeight + 4;
    QTest::newRow("one phrase") << 1 << 10 * RowHeight;
    QTest::newRow("empty") << 0 << 10 * RowHeight;
}

void TestListBox::keysAndScrollsAsTheListView()
{
    QFETCH(int, count);
    QFETCH(int, height);
    Pair both(count, height);
    if (QTest::currentTestFailed())
        return;
    both.same("showing");
    const std::pair<const char*, Qt::Key> keys[] = {
        {"Down", Qt::Key_Down},
        {"Down", Qt::Key_Down},
        {"PageDown", Qt::Key_PageDown},
        {"PageDown", Qt::Key_PageDown},
        {"Up", Qt::Key_Up},
        {"End", Qt::Key_End},
        {"PageDown", Qt::Key_PageDown},
        {"Down", Qt::Key_Down},
        {"PageUp", Qt::Key_PageUp},
        {"PageUp", Qt::Key_PageUp},
        {"Right", Qt::Key_Right},
        {"Left", Qt::Key_Left},
        {"Up", Qt::Key_Up},
        {"Home", Qt::Key_Home},
        {"Up", Qt::Key_Up},
        {"PageUp", Qt::Key_PageUp},
        {"Space", Qt::Key_Space},
        {"PageDown", Qt::Key_PageDown},
    };
    for (const auto& [name, key] : keys) {
        QTest::keyClick(both.list.get(), key);
        QTest::keyClick(both.reference.get(), key);
        both.same(name);
        if (QTest::currentTestFailed())
            return;
    }
    // Told to show a row in each of the ways a caller may ask.
    for (int row : {count - 1, count / 2, 0, count / 3}) {
        if (row < 0)
            continue;
        for (auto hint : {QAbstractItemView::PositionAtTop, QAbstractItemView::PositionAtBottom,
                          QAbstractItemView::PositionAtCenter, QAbstractItemView::EnsureVisible}) {
            both.list->scrollTo(both.list->model()->index(row, 0), hint);
            both.reference->scrollTo(both.model->index(row), hint);
            both.same("scrollTo");
            if (QTest::currentTestFailed())
                return;
        }
    }
    // The wheel and the scroll bar.
    for (int value : {3, 1000, 0}) {
        both.list->verticalScrollBar()->setValue(value);
        both.reference->verticalScrollBar()->setValue(value);
        both.same("scroll bar");
        if (QTest::currentTestFailed())
            return;
    }
}

void TestListBox::clicksAndPlacesAsTheListView_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<QPoint>("click");
    QTest::newRow("first row") << 0 << QPoint(10, 2);
    QTest::newRow("a row's last pixel") << 0 << QPoint(10, 2 * RowHeight - 1);
    QTest::newRow("scrolled, middle") << 37 << QPoint(50, 5 * RowHeight + 3);
    QTest::newRow("scrolled to the end, last row") << 1000 << QPoint(50, 9 * RowHeight + 1);
    QTest::newRow("below the last row") << 0 << QPoint(50, 15 * RowHeight);
}

void TestListBox::clicksAndPlacesAsTheListView()
{
    QFETCH(int, top);
    QFETCH(QPoint, click);
    // 12 phrases fill the long list's view only when it is not scrolled: the short one shows
    // empty space below its rows.
    for (int count : {100, 12}) {
        Pair both(count, 10 * RowHeight + 4);
        if (QTest::currentTestFailed())
            return;
        both.list->verticalScrollBar()->setValue(top);
        both.reference->verticalScrollBar()->setValue(top);
        QTest::mouseClick(both.list->viewport(), Qt::LeftButton, {}, click);
        QTest::mouseClick(both.reference->viewport(), Qt::LeftButton, {}, click);
        both.same("a click");
        if (QTest::currentTestFailed())
            return;
        // Dragged with the button down to another row: the selection follows the pointer.
        const QPoint to = click + QPoint(0, 3 * RowHeight);
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(both.list.get()),
                                        static_cast<QAbstractItemView*>(both.reference.get())}) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, click);
            QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &move);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        }
        both.same("a drag over the rows");
        if (QTest::currentTestFailed())
            return;
    }
}

void TestListBox::changesKeepTheRowsInStep()
{
    // After adds, deletes and a new list, the rows, the scroll range and the places are those
    // of the list view given the same changes.
    Pair both(30, 10 * RowHeight + 4);
    if (QTest::currentTestFailed())
        return;
    both.list->verticalScrollBar()->setValue(20);
    both.reference->verticalScrollBar()->setValue(20);
    const auto step = [&](const char* name, auto&& change, auto&& referenceChange) {
        change();
        referenceChange();
        QCoreApplication::processEvents(); // the views' delayed layouts
        both.same(name);
    };
    step(
        "an add at the end", [&] { both.list->Append(QStringLiteral("new")); },
        [&] {
            both.model->insertRows(both.model->rowCount(), 1);
            both.model->setData(both.model->index(both.model->rowCount() - 1),
                                QStringLiteral("new"));
        });
    if (QTest::currentTestFailed())
        return;
    step(
        "deletes at the end",
        [&] {
            for (int i = 0; i < 5; ++i)
                both.list->Delete(both.list->Count() - 1);
        },
        [&] { both.model->removeRows(both.model->rowCount() - 5, 5); });
    if (QTest::currentTestFailed())
        return;
    step(
        "a shorter list", [&] { both.list->Assign(phrases(4)); },
        [&] {
            both.model->setStringList(phrases(4));
            both.reference->selectionModel()->setCurrentIndex(both.model->index(0),
                                                              QItemSelectionModel::NoUpdate);
            both.reference->scrollToTop();
        });
}

void TestListBox::aListGivenFromElsewhereBecomesItsOwn()
{
    // A long page given to the list (an outside version, the other page's list) is copied for
    // the list off the window's thread: the giver's list is never changed by the list's
    // changes, and a list of the same phrases taken in changes nothing shown.
    const QStringList given = phrases(20000);
    TListBox list(nullptr, RowHeight);
    list.resize(200, 10 * RowHeight);
    list.Assign(given);
    QTRY_VERIFY(list.Items().constData() != given.constData());
    QCOMPARE(list.Items(), given);
    QCOMPARE(list.Items()[7].constData(), given[7].constData()); // the strings stay shared

    list.Select(50);
    list.SetTopIndex(40);
    QStringList same = given;
    same.detach();
    list.AssignKeepingPlace(same);
    QCOMPARE(list.ItemIndex(), 50);
    QCOMPARE(list.TopIndex(), 40);
    QTRY_VERIFY(list.Items().constData() != same.constData());
    list.Replace(0, QStringLiteral("changed"));
    list.Delete(1);
    QCOMPARE(given, phrases(20000));
    QCOMPARE(same, phrases(20000));
}

void TestListBox::aListKeptAsideSharesWhatItIsGiven()
{
    // A page kept aside is only ever assigned: it takes no copy of its own, which would hold a
    // second array of every page's phrases.
    const QStringList given = phrases(20000);
    TListBox aside(nullptr, RowHeight), shown(nullptr, RowHeight);
    aside.KeepShared();
    aside.Assign(given);
    shown.Assign(given);
    QTRY_VERIFY(shown.Items().constData() != given.constData());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(aside.Items().constData(), given.constData());
    QCOMPARE(aside.Items(), shown.Items());
}

void TestListBox::contentsFollowEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("adopted");
    for (const bool adopted : {false, true})
        for (const char* change : {"append", "insert", "replace", "delete", "none"})
            QTest::addRow("%s after %s", change, adopted ? "an adopt" : "an assign")
                << QString::fromLatin1(change) << adopted;
}

void TestListBox::contentsFollowEveryChange()
{
    // The contents are the list given while nothing changed (so that comparing with it takes
    // no walk), and the list's own phrases after any change: a change they missed would be
    // saved and merged as never made.
    QFETCH(QString, change);
    QFETCH(bool, adopted);
    const QStringList given = phrases(20000);
    TListBox list(nullptr, RowHeight);
    list.resize(200, 10 * RowHeight);
    if (adopted) {
        list.Assign(phrases(20000));
        list.Adopt(given);
    } else {
        list.Assign(given);
    }
    QCOMPARE(list.Contents().constData(), given.constData());
    // Taken as its own (off the window's thread) or not, the list says the same.
    QTRY_VERIFY(list.Items().constData() != given.constData());
    QCOMPARE(list.Contents().constData(), given.constData());

    QStringList expected = given;
    if (change == u"append") {
        list.Append(QStringLiteral("new"));
        expected.append(QStringLiteral("new"));
    } else if (change == u"insert") {
        list.Insert(3, QStringLiteral("new"));
        expected.insert(3, QStringLiteral("new"));
    } else if (change == u"replace") {
        list.Replace(19999, QStringLiteral("new"));
        expected[19999] = QStringLiteral("new");
    } else if (change == u"delete") {
        list.Delete(0);
        expected.removeFirst();
    }
    QCOMPARE(list.Contents(), expected);
    QCOMPARE(list.Contents(), list.Items());
    QCOMPARE(given, phrases(20000));
}

QTEST_MAIN(TestListBox)
#include "test_listbox.moc"

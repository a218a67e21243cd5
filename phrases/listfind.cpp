#include "phrases/listbox.h"

#include "phrases/findphrase.h"

#include <QTimer>

#include <chrono>

void TListBox::Find(const QString& text)
{
    m_keepPlace = -1;
    const QString folded = FoldForFind(text);
    const bool extendsLast = m_finding && m_scan.Done() && m_model->Narrowed() &&
                             !m_findText.isEmpty() && folded.contains(m_findText);
    m_finding = true;
    m_findText = folded;
    if (folded.isEmpty()) {
        m_findTimer->stop();
        m_scan = {};
        if (m_model->Narrowed()) {
            const int selected = ItemIndex();
            const int focus = FocusIndex();
            m_model->Widen();
            restorePlace(selected, focus);
        }
        emit FindDone(ShownCount());
        return;
    }
    startFind(extendsLast);
}

void TListBox::EndFind()
{
    m_keepPlace = -1;
    m_finding = false;
    m_findText.clear();
    m_findTimer->stop();
    m_scan = {};
    if (!m_model->Narrowed())
        return;
    const int selected = ItemIndex();
    const int focus = FocusIndex();
    m_model->Widen();
    restorePlace(selected, focus);
    if (const QModelIndex current = currentIndex(); current.isValid())
        scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TListBox::restorePlace(int selected, int focus)
{
    // The rows were made anew: the phrase that was selected stays selected where it is shown,
    // and the keys go on from the phrase they were on, else from the first row.
    int row = m_model->RowOf(selected);
    if (row >= 0) {
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        return;
    }
    row = m_model->RowOf(focus);
    if (row < 0 && ShownCount() > 0)
        row = 0;
    if (row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
}

void TListBox::startFind(bool extendsLast)
{
    std::vector<int> within;
    if (extendsLast)
        within = m_model->Rows(); // a longer text is only found where the shorter one was
    m_scan.Start(m_findText, std::move(within), extendsLast);
    m_findTimer->stop();
    runFind();
}

void TListBox::runFind()
{
    // A slice short enough that the window answers between slices; a few hundred phrases take
    // one slice, so a short page is narrowed before the next paint.
    static constexpr std::chrono::microseconds Slice{350};
    if (!m_scan.Run(m_model->Items(), m_model->Folded(), QDeadlineTimer(Slice))) {
        m_findTimer->start(0);
        return;
    }
    int selected = ItemIndex();
    int focus = FocusIndex();
    if (m_keepPlace >= 0) // the phrase that had the keys before the list was given anew
        selected = focus = std::exchange(m_keepPlace, -1);
    m_model->Narrow(m_scan.Matches());
    restorePlace(selected, focus);
    emit FindDone(ShownCount());
}

#pragma once

#include "phrases/findtext.h"
#include "phrases/phrasemodel.h"

#include <QAccessible>
#include <QListView>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QTimer;

// A list box as the window needs it: count, phrase at, append, insert (refused beyond the
// count), replace, delete and whole-list copy; the selected index (-1 for none) and the top
// index; a fixed row height; drags that start by themselves and drop handlers.
class TListBox : public QListView, private QAccessible::ActivationObserver {
    Q_OBJECT
public:
    TListBox(QWidget* parent, int rowHeight);
    ~TListBox() override;

    int Count() const { return int(m_model->Items().size()); }
    QString At(int index) const;
    const QStringList& Items() const { return m_model->Items(); }
    const QStringList& Contents() const { return m_model->Contents(); }
    void Append(const QString& phrase);
    void Insert(int index, const QString& phrase);
    void Replace(int index, const QString& phrase);
    void Delete(int index);
    // Empties the list and fills it with `items` in one go, with no selection left and the
    // first phrase in the top row.
    void Assign(const QStringList& items);
    // The source's phrases, with what finding has learnt about them.
    void Assign(const TListBox& source);
    // Takes a list that holds the same phrases in the same order (see TPhraseModel::Adopt).
    void Adopt(const QStringList& items) { m_model->Adopt(items); }
    void KeepShared() { m_model->KeepShared(); }
    // Takes new contents that came from elsewhere (the settings file changed outside): the
    // selected phrase stays selected where the list still holds it, and the top row stays.
    void AssignKeepingPlace(const QStringList& items);
    // Selects the phrase and makes it current and shown; -1 (or a phrase the narrowed list does
    // not show) clears the selection.
    void Select(int index);

    // The selected phrase's index in the whole list; -1 for none.
    int ItemIndex() const;
    // The index of the phrase with the focus (current, selected or not); -1 for none.
    int FocusIndex() const;

    // Narrows the list to the phrases that contain `text` (see FoldForFind); an empty text shows
    // every phrase. Indices stay those of the whole list. The list stays narrowed to the same
    // text when it is assigned other phrases (a page switch, an outside change). A long list is
    // looked through a slice at a time; FindDone() says when the rows show the result.
    void Find(const QString& text);
    void EndFind();
    // Still looking through the phrases: the rows show the last result.
    bool FindPending() const { return m_finding && !m_scan.Done(); }
    // The rows shown, and the phrase in the first row (-1 for none).
    int ShownCount() const { return m_model->rowCount(); }
    // Whether the model's reset under way changes only what is shown.
    bool ViewOnly() const { return m_model->ViewOnly(); }
    int FirstShown() const { return ShownCount() > 0 ? m_model->RealIndex(0) : -1; }

    int TopIndex() const;
    void SetTopIndex(int index);
    int RowHeight() const { return m_rowHeight; }

    // Every row has the same height in one column, so where a row is shown follows from its
    // number: the view never walks the rows (the list view's own layout visits every one of
    // them after each change).
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

    // The page state lives here, as the window's design has it.
    int Tag = 0;
    // Drags start from the list once the pointer is this far from the press point.
    bool DragAutomatic = false;
    static constexpr int DragThreshold = 5;

    std::function<void()> OnDblClick;
    // Whether a drop from `source` is accepted at the position (client coordinates).
    std::function<bool(QObject* source, QPoint pos)> OnDragOver;
    std::function<void(QObject* source, QPoint pos)> OnDragDrop;
    // Local files dropped on the list (from a file manager); without it they are refused.
    std::function<void(const QStringList& paths)> OnFilesDrop;

    static const char* const DragMimeType;

signals:
    // The rows show the phrases that contain the find text: `shown` of them.
    void FindDone(int shown);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptsDrag(QDropEvent* event, QPoint pos);
    QStringList droppedFiles(const QDropEvent* event) const;
    // Accepts or refuses a drag at the position, and on the drop hands it on.
    bool takeDrop(QDropEvent* event, QPoint pos);
    void assign(const QStringList& items, const QStringList& folded);
    void restorePlace(int selected, int focus);
    void startFind(bool extendsLast);
    void runFind();
    void announceCurrent();
    void accessibilityActiveChanged(bool active) override;
    void tellFocus(const QModelIndex& current);
    // The rows that meet the band [top, bottom] of the contents (pixels); first > last: none.
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    void setHover(const QModelIndex& index);

    TPhraseModel* m_model;
    // The phrase to select once a scan under way has narrowed the list given anew; -1: none.
    int m_keepPlace = -1;
    bool m_finding = false;
    QString m_findText; // folded
    TFindScan m_scan;
    QTimer* m_findTimer = nullptr;
    int m_rowHeight;
    QPoint m_pressPos;
    bool m_pressed = false;
    QPersistentModelIndex m_hover;
};

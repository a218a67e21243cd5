#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <functional>

// Phrases of one list, in order; the view shows them one per row.
class TPhraseModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // How much of a phrase a row shows.
    static constexpr int DisplayedLength = 512;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display text, and for a screen reader a description of the blanks at either end, which
    // are copied with the phrase but cannot be heard.
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& Items() const { return m_items; }
    // "先頭に空白 2 個、末尾に空白 1 個"; empty for a phrase without blanks at its ends.
    static QString BlanksDescription(const QString& phrase);
    void Insert(int index, const QString& phrase);
    void Replace(int index, const QString& phrase);
    void Delete(int index);
    void Assign(const QStringList& items);

private:
    QStringList m_items;
};

// A list box as the window needs it: count, phrase at, append, insert (refused beyond the
// count), replace, delete and whole-list copy; the selected index (-1 for none) and the top
// index; a fixed row height; drags that start by themselves and drop handlers.
class TListBox : public QListView {
    Q_OBJECT
public:
    TListBox(QWidget* parent, int rowHeight);

    int Count() const { return int(m_model->Items().size()); }
    QString At(int index) const;
    const QStringList& Items() const { return m_model->Items(); }
    void Append(const QString& phrase);
    void Insert(int index, const QString& phrase);
    void Replace(int index, const QString& phrase);
    void Delete(int index);
    // Empties the list and fills it with `items` in one go, with no selection left and the
    // first phrase in the top row.
    void Assign(const QStringList& items);
    void Assign(const TListBox& source) { Assign(source.Items()); }
    // Takes new contents that came from elsewhere (the settings file changed outside): the
    // selected phrase stays selected where the list still holds it, and the top row stays.
    void AssignKeepingPlace(const QStringList& items);
    // Selects the row and makes it current and shown; -1 clears the selection.
    void Select(int row);

    int ItemIndex() const;
    int TopIndex() const;
    void SetTopIndex(int index);
    int RowHeight() const { return m_rowHeight; }

    // The page state lives here, as the window's design has it.
    int Tag = 0;
    // Drags start from the list once the pointer is this far from the press point.
    bool DragAutomatic = false;
    static constexpr int DragThreshold = 5;

    std::function<void()> OnDblClick;
    // Whether a drop from `source` is accepted at the position (client coordinates).
    std::function<bool(QObject* source, QPoint pos)> OnDragOver;
    std::function<void(QObject* source, QPoint pos)> OnDragDrop;

    static const char* const DragMimeType;

protected:
    bool event(QEvent* event) override;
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

    TPhraseModel* m_model;
    int m_rowHeight;
    QPoint m_pressPos;
    bool m_pressed = false;
};

#include "tags/colordialog.h"

#include "system/placement.h"
#include "tags/customcolors.h"
#include "widgets/accessible.h"
#include "widgets/colors.h"
#include "widgets/edit.h"
#include "widgets/statusnote.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QColorDialog>
#include <QLabel>
#include <QMetaMethod>
#include <QPoint>
#include <QWidget>

namespace {
// Qt's colour grids (its basic colours, the custom colours) say nothing of their cells to a
// screen reader: it hears "Basic colors" and then silence while the arrows move. Each grid is
// named here by the colour its cell with the keys holds ("Basic colors #00557F"), and a move
// or a choice is told as a change of that name, which a screen reader speaks for the control
// with the focus.
const char CellProperty[] = "_tolvaren_cell";
const char RowsProperty[] = "_tolvaren_rows";
const char LabelProperty[] = "_tolvaren_label";

bool isColorGrid(const QObject* object)
{
    return object && qstrcmp(object->metaObject()->className(), "QWellArray") == 0;
}

QString cellColorName(const QWidget* grid)
{
    const QPoint cell = grid->property(CellProperty).toPoint();
    const int rows = grid->property(RowsProperty).toInt();
    const int index = cell.x() + cell.y() * rows; // Qt numbers the cells down the columns
    const QColor color =
        rows == 2 ? QColorDialog::customColor(index) : QColorDialog::standardColor(index);
    return color.name(QColor::HexRgb).toUpper();
}

class ColorGridAccessible : public QAccessibleWidget {
public:
    explicit ColorGridAccessible(QWidget* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->property(RowsProperty).isValid())
            return widget()->property(LabelProperty).toString() + u' ' + cellColorName(widget());
        return QAccessibleWidget::text(t);
    }
};

// The dialog's HTML field (a spin box's own field is read as the spin box).
bool isColorDialogField(const QObject* object)
{
    if (!qobject_cast<const QLineEdit*>(object) ||
        qobject_cast<const QAbstractSpinBox*>(object->parent()))
        return false;
    for (const QObject* up = object->parent(); up; up = up->parent())
        if (qobject_cast<const QColorDialog*>(up))
            return true;
    return false;
}

QAccessibleInterface* accessibleGrid(const QString&, QObject* object)
{
    if (isColorGrid(object))
        return new ColorGridAccessible(static_cast<QWidget*>(object));
    if (isColorDialogField(object))
        return NewLineEditAccessible(static_cast<QLineEdit*>(object));
    return nullptr;
}

// Follows a grid's cell with the keys, and tells of each move and choice in a note over the
// grid's label, which a screen reader speaks as a notification (it reads a list by its label,
// and says nothing of a change of its name).
class GridFollower : public QObject {
    Q_OBJECT
public:
    GridFollower(QWidget* grid, int rows, QLabel* label)
        : QObject(grid), m_grid(grid), m_label(label), m_note(new TStatusNote(grid->window()))
    {
        m_note->SetToldApart(true);
        grid->setProperty(CellProperty, QPoint(0, 0));
        grid->setProperty(RowsProperty, rows);
        grid->setProperty(LabelProperty, label ? label->text().remove(u'&') : QString());
        const QMetaObject* meta = grid->metaObject();
        const auto follow = [&](const char* signal, const char* slot) {
            if (const int at = meta->indexOfSignal(signal); at >= 0)
                QObject::connect(grid, meta->method(at), this,
                                 metaObject()->method(metaObject()->indexOfSlot(slot)));
        };
        follow("currentChanged(int,int)", "moved(int,int)");
        follow("selected(int,int)", "chosen(int,int)");
    }

public slots:
    void moved(int row, int column) { tell(row, column, QString()); }
    void chosen(int row, int column) { tell(row, column, QStringLiteral("選択しました: ")); }

private:
    void tell(int row, int column, const QString& prefix)
    {
        m_grid->setProperty(CellProperty, QPoint(row, column));
        QAccessibleEvent changed(m_grid, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        const QRect over = m_label ? m_label->geometry() : QRect(m_grid->pos(), QSize(0, 20));
        m_note->setGeometry(over.x(), over.y(), m_grid->width(), over.height());
        m_note->Show(prefix + cellColorName(m_grid));
    }

    QWidget* m_grid;
    QLabel* m_label;
    TStatusNote* m_note;
};

// Names the dialog's grids for a screen reader, by the labels Qt gives them.
void followGrids(QColorDialog& dialog)
{
    QList<QWidget*> grids;
    for (QWidget* child : dialog.findChildren<QWidget*>())
        if (isColorGrid(child))
            grids << child;
    // Made in this order: the basic colours (6 rows), then the custom ones (2 rows).
    if (grids.size() != 2)
        return;
    for (int i = 0; i < 2; ++i) {
        QLabel* label = nullptr;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->buddy() == grids[i])
                label = l;
        new GridFollower(grids[i], i == 0 ? 6 : 2, label);
    }
}

TColorDialog::Hook& dialogHook()
{
    static TColorDialog::Hook hook;
    return hook;
}
// What an unset cell shows; a cell still showing it after OK stays unset.
const QColor UnsetCell(255, 255, 255);
} // namespace

void TColorDialog::SetHook(Hook hook)
{
    dialogHook() = std::move(hook);
}

bool TColorDialog::Execute(QWidget* parent)
{
    // Before the dialog is made: a screen reader's bridge asks for its controls as they are.
    InstallAccessibleFactory(accessibleGrid);
    QColorDialog dialog(parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setCurrentColor(DisplayColor(Color, dialog.palette()));

    const CustomCells cells = ReadCustomCells(CustomColors);
    for (int i = 0; i < CustomCellCount; ++i) {
        const QColor shown =
            cells[i] == UnsetCellValue ? UnsetCell : QColorFromPlainValue(cells[i]);
        QColorDialog::setCustomColor(i, shown);
    }

    followGrids(dialog);
    dialog.adjustSize();
    CentreOnScreen(&dialog, parent ? parent->screen() : nullptr);
    const bool confirmed = dialogHook() ? dialogHook()(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return false;

    Color = ColorValueFromQColor(dialog.selectedColor().isValid() ? dialog.selectedColor()
                                                                  : dialog.currentColor());
    CustomCells chosen{};
    for (int i = 0; i < CustomCellCount; ++i) {
        const QColor cell = QColorDialog::customColor(i);
        chosen[i] = cells[i] == UnsetCellValue && cell.rgb() == UnsetCell.rgb()
                        ? UnsetCellValue
                        : ColorValueFromQColor(cell);
    }
    WriteCustomCells(CustomColors, chosen);
    return true;
}

#include "colordialog.moc"

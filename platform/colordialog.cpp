#include "platform/colordialog.h"

#include "platform/colors.h"
#include "platform/customcolors.h"
#include "platform/placement.h"

#include <QColorDialog>
#include <QWidget>

namespace {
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
    QColorDialog dialog(parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setCurrentColor(DisplayColor(Color, dialog.palette()));

    const CustomCells cells = ReadCustomCells(CustomColors);
    for (int i = 0; i < CustomCellCount; ++i) {
        const QColor shown =
            cells[i] == UnsetCellValue ? UnsetCell : QColorFromPlainValue(cells[i]);
        QColorDialog::setCustomColor(i, shown);
    }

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

#include "platform/colordialog.h"

#include "tags/colortext.h"
#include "tags/customcolors.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QScreen>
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

int32_t ColorValueFromQColor(const QColor& color)
{
    const QRgb rgb = color.rgb();
    return int32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

QColor QColorFromPlainValue(int32_t value)
{
    const auto v = uint32_t(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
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

    // Centred across the screen, its top a third of the way down the free height.
    dialog.adjustSize();
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.move(area.left() + std::max(0, (area.width() - dialog.width()) / 2),
                    area.top() + std::max(0, (area.height() - dialog.height()) / 3));
    }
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

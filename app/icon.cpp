/*
 * Paints the icon from plain shapes on a 32-unit grid, back to front, and collects it at four
 * sizes, each painted afresh rather than scaled from a bitmap.
 */
#include "app/icon.h"

#include <QPainter>

QImage RenderAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in grid units: at size 48 the factor is 1.5, so the one-unit outline
    // becomes 1.5 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    // Board
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x1e), 1));
    p.setBrush(QColor(0xb0, 0x7a, 0x45));
    p.drawRoundedRect(QRectF(4.5, 3.5, 23, 27), 3, 3);
    // Sheet
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 7, 18, 21));
    // Clip
    p.setBrush(QColor(0x70, 0x70, 0x78));
    p.drawRoundedRect(QRectF(11, 1.5, 10, 5), 1.5, 1.5);
    // A coloured line of text and two grey ones
    p.setBrush(QColor(0xd0, 0x20, 0x50));
    p.drawRect(QRectF(9, 11, 14, 3));
    p.setBrush(QColor(0x90, 0x90, 0x98));
    p.drawRect(QRectF(9, 17, 14, 2));
    p.drawRect(QRectF(9, 22, 10, 2));
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(RenderAppIcon(size)));
    return icon;
}

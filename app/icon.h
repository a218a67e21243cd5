#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, drawn at any size: a clipboard with a line of text.
QImage RenderAppIcon(int size);
QIcon AppIcon();

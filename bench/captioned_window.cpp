// A second floor: the bare window with one Japanese caption in the installed Gothic face,
// named as itself, to show what drawing any text costs (the font database and the font).
#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ReportFirstExposeIfAsked(&app);
    QWidget window;
    QFont gothic(QStringLiteral("IPAPGothic"));
    gothic.setPixelSize(12);
    window.setFont(gothic);
    window.resize(200, 148);
    window.move(200, 110);
    auto* caption = new QLabel(QStringLiteral("最上配置"), &window);
    caption->setGeometry(20, 129, 69, 17);
    window.show();
    return app.exec();
}

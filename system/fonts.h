#pragma once

#include "system/startwork.h"

#include <QFont>
#include <QStringList>

// The Japanese Gothic face the window was designed with, then installed look-alikes.
QFont GothicFont(int pixelSize);

// A face for Latin symbols: Arial where it is installed, else a look-alike.
QFont SymbolFont(int pixelSize);

// Those of `wanted` that are installed, in the same order. The answer for a family is found once
// per run: asking the font system for a family it lacks makes it search for substitutes, every
// time a font names it.
QStringList InstalledFamilies(const QStringList& wanted);

// Reads the font configuration (fontconfig's files and caches) on a thread of its own while the
// rest of the start goes on, so that the first font asked for does not wait for it. Waits for
// that thread when it goes.
class TFontWarmUp {
public:
    TFontWarmUp();
    void Wait() { m_work.Wait(); }

private:
    TStartWork m_work;
};

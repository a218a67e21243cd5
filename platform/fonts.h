#pragma once

#include <QFont>

// The Japanese Gothic face the window was designed with, then installed look-alikes.
QFont GothicFont(int pixelSize);

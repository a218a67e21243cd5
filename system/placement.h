#pragma once

class QScreen;
class QWidget;

// Moves a top-level window so that its frame stands centred on the screen's free area (the
// given screen, else the window's, else the primary one); with no screen at all it stays put.
// A window larger than the area keeps its top-left corner inside it.
void CentreOnScreen(QWidget* window, const QScreen* screen = nullptr);

#pragma once

class QScreen;
class QWidget;

// Moves a top-level window so that its frame stands centred on the screen's free area (the
// given screen, else the window's, else the primary one); with no screen at all it stays put.
// A window larger than the area keeps its top-left corner inside it.
void CentreOnScreen(QWidget* window, const QScreen* screen = nullptr);

// Moves a top-level window that is about to be shown beside `beside`'s frame, where the screen
// has room for the whole of it: to its right, left, below or above, in that order. Where none
// has room it is left to its own placing.
void PlaceBeside(QWidget* window, const QWidget* beside);

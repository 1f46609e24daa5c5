// The demonstrations' small drawn icons: the explorer window's, the explorer tree's and the lists' pictures
// in uidemo and the picture tests (DemoWindows.cpp, DemoViewForm.cpp).
#pragma once

#include <QChar>
#include <QColor>
#include <QIcon>

namespace kv {

// A 16x16 icon: a rounded square of one colour with a white letter.
QIcon LetterIcon(QColor color, QChar letter);

}  // namespace kv

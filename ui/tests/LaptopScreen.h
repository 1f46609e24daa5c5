// The smallest screen the program's windows are made for, a laptop's 1366 x 768 with a panel of 32 pixels
// along one edge, and the check that a window's smallest size fits it with the window manager's frame.
// Used by the window tests of ui/, documents/, pitwizard/ and efiling/.
#pragma once

#include <gtest/gtest.h>

#include <QLayout>
#include <QSize>
#include <QWidget>

#include <string>

namespace kv::testing {

// The work area of a 1366 x 768 screen less a 32-pixel panel.
inline constexpr QSize kLaptopWorkArea(1366, 768 - 32);
// The title bar and the borders a window manager adds to a window.
inline constexpr QSize kWindowFrame(8, 34);

// The smallest size Window can be given: its minimum, and its layout's when it has one.
inline QSize SmallestSize(const QWidget& window) {
  QSize smallest = window.minimumSize();
  if (window.layout() != nullptr) smallest = smallest.expandedTo(window.layout()->totalMinimumSize());
  return smallest;
}

// Whether Window, at its smallest, fits the laptop's work area with its frame.
inline ::testing::AssertionResult FitsLaptopScreen(const QWidget& window) {
  const QSize smallest = SmallestSize(window) + kWindowFrame;
  if (smallest.width() <= kLaptopWorkArea.width() && smallest.height() <= kLaptopWorkArea.height())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << window.windowTitle().toStdString() << " needs at least "
                                       << smallest.width() << " x " << smallest.height() << " with its frame";
}

// The client size of a window that fills the laptop's work area.
inline QSize LaptopClientSize() { return kLaptopWorkArea - kWindowFrame; }

}  // namespace kv::testing

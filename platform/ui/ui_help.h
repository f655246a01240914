// The help window: one window per process that shows the program's HTML help pages.
#pragma once

#include <QString>

class QTextBrowser;

namespace ui {

class help_window {
 public:
  // Shows the window with the page (a file beside the index, or the index itself when
  // page is empty or missing), bringing it to the front.
  static void show_at(const QString& index_file, const QString& page);
  // The window's browser while it exists (tests read what it shows).
  static QTextBrowser* browser();
  static void close();
};

}  // namespace ui

// The two pages without a header: the welcome page (103), which can load a settings
// profile, and the finish page (126), which tells how the conversion went, lists its
// errors, offers to open the result when the wizard closes and can save a profile.
#pragma once

#include <QFont>

#include "GUI2/g_wiz_pg.h"

// The title font of both pages: 13 points, the desktop's sans-serif where "Segoe UI" is
// missing.
QFont wizard_title_font();

class welcome_page : public wizard_page {
 public:
  explicit welcome_page(const QString& profile_extension);
  bool page_init() override;
  void on_help() override;
  void on_load();

 private:
  QString extension_;
};

class gui_finish_page_ex : public wizard_page {
 public:
  gui_finish_page_ex(const QString& success_text, const QString& error_text, const QString& profile_extension,
                     const QString& open_hint);
  bool page_init() override;
  bool on_finish() override;
  void on_store();

  // Whether the destination may be handed to the desktop to open: the run left no
  // errors, the file exists, reads as an Access file and is named .mdb or .accdb.
  static bool safe_to_open(const std::u16string& dest);

 private:
  QString success_, error_, extension_, hint_;
};

// The overwrite dialog (121): what to do with a destination database that exists.
// Radio buttons 1329-1332 give the modes 0-3 (overwrite the database, overwrite existing
// tables, skip existing tables, merge); Help shows its topic and keeps the dialog.
#pragma once

#include <QDialog>

class QButtonGroup;

class overwrite_dlg2 : public QDialog {
 public:
  overwrite_dlg2(const QString& text, int help_topic);
  // The mode of the first checked radio button (none checked is an internal error).
  int mode() const;
  // Runs the dialog through the prompt service: true for OK.
  bool run();

 private:
  int help_topic_;
  QButtonGroup* group_;
};

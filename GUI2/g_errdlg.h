// How the wizard presents errors: the error handler's front end (level 2: the
// internal-error dialog, then the process ends with -1; level 1: an error box; level 0:
// the continue-or-abort dialog, whose Abort ends a run through tk_final_exception), and
// the three dialogs. Dialogs raised for a worker are shown on the GUI thread while the
// worker waits, without an owner, so the wizard stays usable.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;

// Installs the wizard's presentation into the error handler and the wizard's process
// end (flush, then end at once: a worker may be the caller).
void install_wizard_error_front_end();

// Dialog 115: Continue (2, default), Abort (1), the do-not-show box 1222.
class dlg_error_continue : public QDialog {
 public:
  explicit dlg_error_continue(const QString& message);
  bool do_not_show() const;

 private:
  QCheckBox* box_;
};

// Dialog 114: Send bug (1112, default), OK (1), Copy to clipboard (1108).
class dlg_error_ex : public QDialog {
 public:
  explicit dlg_error_ex(const QString& message);

 private:
  QString message_;
};

// Dialog 136: a message, a link and OK (0).
class url_err_box_dlg : public QDialog {
 public:
  url_err_box_dlg(const QString& message, const QString& target, const QString& link_caption);
};

// The missing-engine dialog, from any thread.
void show_engine_missing(const QString& message, const QString& link_caption, const QString& location);

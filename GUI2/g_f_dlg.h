// File dialogs of the wizard: the open dialog (the file must exist) and the save dialog
// (which appends its default extension to a name that lacks it and asks nothing before
// naming an existing file). Filters are (description, pattern) pairs as the pages give
// them; the initial path decides the folder the dialog opens in and the name it proposes
// (the path's base name, without its extension; the program's folder for an empty path).
#pragma once

#include <QString>
#include <utility>
#include <vector>

class QWidget;

using filter_pairs = std::vector<std::pair<QString, QString>>;

// Qt's filter string for the pairs ("*.*" becomes "*", ";" between patterns a blank).
QString qt_filter(const filter_pairs& pairs);

class file_dialog {
 public:
  file_dialog(QWidget* owner, const filter_pairs& filter, const QString& title, const QString& initial_path);
  virtual ~file_dialog();
  // True when the user chose a file; path() is then its full path.
  virtual bool do_modal() = 0;
  const QString& path() const { return path_; }
  const QString& initial_folder() const { return folder_; }
  const QString& initial_name() const { return name_; }

 protected:
  QWidget* owner_;
  QString filter_, title_, folder_, name_, path_;
};

class open_file_dialog : public file_dialog {
 public:
  using file_dialog::file_dialog;
  bool do_modal() override;
};

class save_file_dialog : public file_dialog {
 public:
  // extension with or without its dot; an empty one is an internal error.
  save_file_dialog(QWidget* owner, const filter_pairs& filter, const QString& title, const QString& initial_path,
                   const QString& extension);
  bool do_modal() override;
  // The chosen name with the default extension appended unless the file name holds it
  // (compared exactly, in the file name only, not in its folders).
  static QString with_extension(const QString& chosen, const QString& extension);

 private:
  QString extension_;
};

// The profile file filter for an extension of 3 or 4 characters (else the internal
// error of the caller's file and line).
filter_pairs profile_filter(const QString& extension, const char* file, int line);

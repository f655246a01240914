// Path parts (tk_file_name, tk_file_wname) and a temporary change of the current folder
// (tk_temp_chdir). Paths are '/'-separated and have no drive; a path longer than the
// platform allows is refused (tk_exception_ex level 1, error 206), never cut.
#pragma once

#include <string>

class tk_file_name {
 public:
  // nullptr raises tk_mail_assertion; "" takes the program file's drive, folder and
  // extension with an empty name; any other path is made absolute and split.
  explicit tk_file_name(const char* path);
  explicit tk_file_name(const std::string& path) : tk_file_name(path.c_str()) {}

  std::string get_folder() const { return drive + folder; }
  std::string make_path() const;

  std::string ext;    // with its dot
  std::string drive;  // always empty here
  std::string name;
  std::string folder;  // with leading and trailing separators
};

class tk_file_wname {
 public:
  explicit tk_file_wname(const char16_t* path);
  explicit tk_file_wname(const std::u16string& path) : tk_file_wname(path.c_str()) {}

  std::u16string get_folder() const { return drive + folder; }
  // Joins the parts; adds the '/' after the folder and the '.' before the extension
  // when they are missing.
  std::u16string make_path() const;

  std::u16string ext;
  std::u16string drive;
  std::u16string name;
  std::u16string folder;
};

// Changes the current folder for the life of the object (the program's folder for an
// empty path) and changes back afterwards.
class tk_temp_chdir {
 public:
  explicit tk_temp_chdir(const char* path);
  ~tk_temp_chdir();
  tk_temp_chdir(const tk_temp_chdir&) = delete;
  tk_temp_chdir& operator=(const tk_temp_chdir&) = delete;

  bool is_changed() const { return changed; }

 private:
  bool changed = false;
  std::u16string saved;
};

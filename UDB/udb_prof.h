// A settings profile in memory (sections of key=value entries) with its reader and
// writer. The file is UTF-8 without a byte order mark, every line ends in CR LF, and the
// sections are written in the order of their names. The programs' own sections are
// "Available Queries", "Generic settings", "MS Access settings", "Selected Tables" and
// "Selected Views".
//
// Limit: an entry is split at its first "=" and lines are trimmed, so a table name that
// holds "=", has outer blanks or looks like "[x]" does not come back as written.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class udb_profile {
public:
    using entry = std::pair<std::u16string, std::u16string>;  // key, value
    using entries = std::vector<entry>;

    // Four empty sections: "Available Queries", "Selected Tables", "Selected Views" and
    // "Generic settings".
    udb_profile();

    // Reads a profile file. A path that is not an existing file raises the level-1
    // "Profile does not exist. ..."; false when the file cannot be read (or is larger than
    // a profile can be, 16 MiB) or holds an entry before its first section header. Lines
    // are read whole, whatever their length, so that whatever store() writes reads again.
    bool load(const std::u16string& path);
    // Writes the profile; false when the file cannot be written.
    bool store(const std::u16string& path) const;

    void append(const std::u16string& section, const std::u16string& key, const std::u16string& value);
    void add_section(const std::u16string& name);
    // The value of the first entry whose key equals key exactly; empty when missing.
    std::u16string get_value(const std::u16string& section, const std::u16string& key) const;

    const entries& get_selected_tables() const { return list(u"Selected Tables"); }
    const entries& get_selected_views() const { return list(u"Selected Views"); }
    const entries& get_available_queries() const { return list(u"Available Queries"); }

    // The bytes that store() writes.
    std::string to_bytes() const;
    // Reads the profile from bytes as load() reads a file (without the existence check).
    bool parse(const std::string& bytes);

    // Section name -> entries, ordered by code unit.
    std::map<std::u16string, entries> sections;
    // Section name -> the lines without "=" read in that section, untrimmed.
    std::map<std::u16string, std::vector<std::u16string>> plain_lines;

private:
    const entries& list(const std::u16string& name) const;
};

#pragma once
/// A command's arguments as its --help shows them, in a plain form from which the build writes
/// the manual page and the bash completion. Each command fills it from the table that prints
/// its help, so the three never disagree.
#include <string>
#include <vector>

namespace apps {

/// One argument of a command.
struct ArgumentDoc {
  std::vector<std::string> names;  ///< "-y", "--yaml"; for a positional argument its name
  std::string value;  ///< the value's label ("整数", "PDF", "curl|door"); empty: a flag
  std::string help;   ///< the help text as --help shows it (defaults included)
  bool positional = false;
};

/// One command.
struct CommandDoc {
  std::string name;      ///< "vemidrak-video"
  std::string summary;   ///< one line: what the command does
  std::string synopsis;  ///< the usage line without "使い方: " and the command name
  std::vector<std::string> paragraphs;  ///< the description
  std::vector<ArgumentDoc> arguments;
  std::vector<std::string> files;  ///< "path: what it is" lines for the FILES section
};

/// The manual page (section 1, man(7) macros, UTF-8 Japanese) of a command.
std::string man_page(const CommandDoc& doc, const std::string& version, const std::string& date);

/// What the shell completes for a value label: a fixed list of words ("curl|door"), folders,
/// files of some extensions, any file, or nothing (numbers and free text).
struct ValueCompletion {
  enum class Kind { None, Words, Folders, Files } kind = Kind::None;
  std::vector<std::string> items;  ///< the words, or the extensions without dots (any: empty)
};
ValueCompletion completion_for(const std::string& value_label);

/// A bash completion script for the command (bash-completion's layout: the file is named like
/// the command and registers one function with `complete -F`). It needs bash only.
std::string bash_completion(const CommandDoc& doc);

}  // namespace apps

/*
 * Turns a CommandDoc into two generated texts: a roff manual page and a bash completion script.
 * Small helpers escape text for roff, walk UTF-8 characters to place line-break points in Japanese
 * runs, and quote shell words. man_page and bash_completion each read the whole CommandDoc once
 * and return the finished text as a string. completion_for maps an argument's value label to what
 * the shell should offer, and bash_completion calls it for every argument, so a label missing from
 * its table simply completes nothing.
 */
#include "apps/command_doc.h"

#include <map>
#include <sstream>

namespace apps {

namespace {

// One character for roff: backslashes and minus signs escaped.
std::string escaped(const std::string& ch) { return ch == "\\" ? "\\e" : ch == "-" ? "\\-" : ch; }

// A line for roff that no request can take for its own.
std::string line_start_safe(std::string out) {
  // A line starting with '.' or '\'' would be read by troff as a request; the zero-width "\&" in
  // front makes it plain text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Text for roff: escaped, no line taken for a request.
std::string roff(const std::string& text) {
  std::string out;
  // Escaping goes byte by byte; no byte of a multi-byte UTF-8 character is a backslash or a minus,
  // so those characters pass through unchanged.
  for (char c : text) out += escaped(std::string(1, c));
  return line_start_safe(out);
}

// One UTF-8 character at `at`.
std::string char_at(const std::string& s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  // The length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0
  // three, otherwise four; for example "あ" (E3 81 82) gives 3.
  const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return s.substr(at, n);
}

// Japanese letters and full-width signs (U+3000–U+9FFF, U+FF00–U+FFEF).
bool is_wide(const std::string& ch) {
  if (ch.size() != 3) return false;
  const unsigned char lead = static_cast<unsigned char>(ch[0]);
  // Three-byte sequences whose lead byte is 0xE3 to 0xE9 cover the code points U+3000 to U+9FFF.
  return (lead >= 0xE3 && lead <= 0xE9) || lead == 0xEF;
}

// Running text for roff: escaped as above, with a break point between Japanese characters
// (troff breaks lines only at spaces, which Japanese has none of), but never before a
// closing sign or after an opening one.
std::string roff_text(const std::string& text) {
  static const std::string NO_BREAK_BEFORE = "）」』、。・：，．！？ー:,.)";
  static const std::string NO_BREAK_AFTER = "（「『";
  std::string out, prev;
  for (size_t at = 0; at < text.size();) {
    const std::string ch = char_at(text, at);
    at += ch.size();
    // "\:" is an invisible break point. For "（あい）" the output is "（あ\:い）": no break after "（" or
    // before "）", one between あ and い. Spaces are left alone because troff already breaks there.
    if (!prev.empty() && (is_wide(prev) || is_wide(ch)) && prev != " " && ch != " " &&
        NO_BREAK_BEFORE.find(ch) == std::string::npos &&
        NO_BREAK_AFTER.find(prev) == std::string::npos)
      out += "\\:";
    out += escaped(ch);
    prev = ch;
  }
  return line_start_safe(out);
}

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// "\fB--pdf\fR \fIPDF\fR", "\fB-y\fR, \fB--yaml\fR \fIPATH\fR", "\fIfolder\fR".
std::string term(const ArgumentDoc& a) {
  // A positional argument is shown by its first name in italics, with no value label.
  if (a.positional) return "\\fI" + roff(a.names.front()) + "\\fR";
  std::string out;
  for (const std::string& n : a.names)
    out += (out.empty() ? "" : ", ") + ("\\fB" + roff(n) + "\\fR");
  if (!a.value.empty()) out += " \\fI" + roff(a.value) + "\\fR";
  return out;
}

// A shell word in single quotes.
std::string quoted(const std::string& s) {
  std::string out = "'";
  // A single quote cannot appear inside single quotes, so each one closes the quote, adds an
  // escaped quote and reopens: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string function_name(const std::string& command) {
  std::string out = "_";
  // Bash function names take underscores in place of hyphens: "vemidrak-typeset" becomes
  // "_vemidrak_typeset".
  for (char c : command) out += (c == '-' ? '_' : c);
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

std::string man_page(const CommandDoc& doc, const std::string& version, const std::string& date) {
  std::ostringstream out;
  out << ".\\\" Written at build time from the option table of " << doc.name
      << "; edit that table, not this file.\n"
      << ".TH " << roff(upper_ascii(doc.name)) << " 1 \"" << date << "\" \"vemidrak " << version
      << "\" \"ヴェルトラ\"\n"
      // Ragged right without hyphenation: Japanese lines have no spaces to stretch.
      << ".ad l\n.nh\n"
      << ".SH 名前\n"
      << roff(doc.name) << " \\- " << roff(doc.summary) << "\n"
      << ".SH 書式\n"
      << ".B " << roff(doc.name) << "\n"
      << roff(doc.synopsis) << "\n"
      << ".SH 説明\n";
  bool first = true;
  for (const std::string& p : doc.paragraphs) {
    // Paragraphs are separated by .PP, with none before the first, since .SH already starts a
    // paragraph.
    if (!first) out << ".PP\n";
    first = false;
    out << roff_text(p) << "\n";
  }
  bool any_positional = false;
  for (const ArgumentDoc& a : doc.arguments) any_positional |= a.positional;
  // The arguments section appears only when some argument is positional; the options section is
  // always written, even when it stays empty.
  if (any_positional) {
    out << ".SH 引数\n";
    for (const ArgumentDoc& a : doc.arguments)
      if (a.positional) out << ".TP\n" << term(a) << "\n" << roff_text(a.help) << "\n";
  }
  out << ".SH オプション\n";
  for (const ArgumentDoc& a : doc.arguments)
    if (!a.positional) out << ".TP\n" << term(a) << "\n" << roff_text(a.help) << "\n";
  if (!doc.files.empty()) {
    out << ".SH ファイル\n";
    for (const std::string& f : doc.files) {
      // An entry without ": " is taken whole as the path, with an empty description.
      const size_t colon = f.find(": ");
      out << ".TP\n.I " << roff(f.substr(0, colon)) << "\n"
          << roff_text(colon == std::string::npos ? "" : f.substr(colon + 2)) << "\n";
    }
  }
  out << ".SH 関連項目\n";
  std::vector<std::string> others;
  // The suite's other commands, leaving out this one; " ," is the second argument of .BR, so the
  // comma follows the name in roman type and the last entry gets none.
  for (const char* n : {"vemidrak", "vemidrak-video", "vemidrak-typeset"})
    if (doc.name != n) others.push_back(".BR " + roff(n) + " (1)");
  for (size_t i = 0; i < others.size(); ++i)
    out << others[i] << (i + 1 < others.size() ? " ," : "") << "\n";
  return out.str();
}

ValueCompletion completion_for(const std::string& label) {
  using Kind = ValueCompletion::Kind;
  // Any '|' makes the label a word list: "curl|door" gives Words {curl, door}.
  if (label.find('|') != std::string::npos) {
    ValueCompletion c{Kind::Words, {}};
    std::istringstream in(label);
    for (std::string w; std::getline(in, w, '|');) c.items.push_back(w);
    return c;
  }
  static const std::map<std::string, ValueCompletion> BY_LABEL = {
      {"フォルダ", {Kind::Folders, {}}},
      {"DIR", {Kind::Folders, {}}},
      {"PDF", {Kind::Files, {"pdf"}}},
      {"JSON", {Kind::Files, {"json"}}},
      {"音声", {Kind::Files, {"wav", "mp3", "m4a", "aac", "flac", "ogg", "opus"}}},
      {"画像", {Kind::Files, {"png", "jpg", "jpeg", "webp"}}},
      {"動画", {Kind::Files, {"mp4", "mov", "m4v", "webm", "mkv"}}},
      {"MP4", {Kind::Files, {"mp4"}}},
      {"フォント", {Kind::Files, {"ttf", "otf", "ttc", "otc"}}},
      {"PATH", {Kind::Files, {}}},
  };
  const auto it = BY_LABEL.find(label);
  // Labels not in the table, such as "整数" or the empty label of a flag, complete nothing.
  return it == BY_LABEL.end() ? ValueCompletion{} : it->second;
}

std::string bash_completion(const CommandDoc& doc) {
  using Kind = ValueCompletion::Kind;
  const std::string fn = function_name(doc.name);
  // What to complete, as a line of the script that fills COMPREPLY.
  const auto action = [&](const ValueCompletion& c) -> std::string {
    switch (c.kind) {
      case Kind::Words:
        return "COMPREPLY=($(compgen -W " + quoted(joined(c.items)) + " -- \"$cur\"))";
      case Kind::Folders:
        return fn + "_files";
      case Kind::Files:
        // Passing '' alone makes the helper list any file; Folders passes no arguments, so the
        // helper's extension loop adds no files and only folders remain.
        return fn + "_files" + (c.items.empty() ? " ''" : " " + joined(c.items));
      case Kind::None:
        break;
    }
    return ":";
  };

  std::vector<std::string> options;
  std::ostringstream cases;
  std::string positional = ":";
  for (const ArgumentDoc& a : doc.arguments) {
    const ValueCompletion c = completion_for(a.value);
    if (a.positional) {
      // Only one positional action is kept; with several positional arguments the last one wins.
      positional = action(c);
      continue;
    }
    for (const std::string& n : a.names) options.push_back(n);
    // Flags take no value, so they get no case branch; after a flag, completion goes on to option
    // names or the positional action.
    if (a.value.empty()) continue;
    std::string pattern;
    for (const std::string& n : a.names) pattern += (pattern.empty() ? "" : "|") + n;
    // Each branch returns, so a word after an option that takes a value never falls through to the
    // option-name list.
    cases << "    " << pattern << ")\n      " << action(c) << "\n      return 0 ;;\n";
  }

  std::ostringstream out;
  out << "# bash completion for " << doc.name << "\n"
      << "# Written at build time from the command's option table; edit that table, not this "
         "file.\n\n"
      << "# Folders and the files with one of the given extensions (lower or upper case); ''\n"
      << "# alone: any file; no extension: folders only.\n"
      << fn << "_files() {\n"
      << "  local IFS=$'\\n' ext\n"
      << "  compopt -o filenames 2>/dev/null\n"
      << "  if [ \"$1\" = '' ] && [ $# = 1 ]; then\n"
      << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "    return 0\n"
      << "  fi\n"
      << "  COMPREPLY=($(compgen -d -- \"$cur\"))\n"
      << "  for ext in \"$@\"; do\n"
      << "    COMPREPLY+=($(compgen -f -X \"!*.$ext\" -- \"$cur\"))\n"
      << "    COMPREPLY+=($(compgen -f -X \"!*.${ext^^}\" -- \"$cur\"))\n"
      << "  done\n"
      << "  return 0\n"
      << "}\n\n"
      << fn << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      << "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  COMPREPLY=()\n"
      << "  case $prev in\n"
      << cases.str() << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W " << quoted(joined(options)) << " -- \"$cur\"))\n"
      << "    return 0\n"
      << "  fi\n"
      << "  " << positional << "\n"
      << "  return 0\n"
      << "}\n"
      << "complete -F " << fn << " " << doc.name << "\n";
  return out.str();
}

}  // namespace apps

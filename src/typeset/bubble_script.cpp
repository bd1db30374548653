#include "typeset/bubble_script.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "base/text_file.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

// A script is a few kilobytes; these limits only stop hostile or mistaken input. yaml-cpp shares
// aliased nodes instead of copying them, so parsing stays linear, but walking the entries can
// visit one node many times (a list of aliases to a list of aliases ...): every node looked at
// and every byte of text taken counts against a budget.
constexpr uintmax_t MAX_SCRIPT_BYTES = 16u << 20;
constexpr size_t MAX_VISITS = 2'000'000;
constexpr size_t MAX_TEXT_BYTES = 16u << 20;

std::string name_of(const fs::path& p) { return p.filename().string(); }

class Reader {
 public:
  Reader(const fs::path& path, bool dialogue) : name_(name_of(path)), dialogue_(dialogue) {}

  std::optional<std::vector<ScriptLine>> find(const std::vector<YAML::Node>& docs, int page) {
    for (const YAML::Node& doc : docs) {
      visit(doc);
      if (!doc.IsMap()) continue;
      const YAML::Node pages = doc["pages"];
      if (pages && pages.IsSequence()) {
        visit(pages);
        for (const YAML::Node& entry : pages) {
          visit(entry);
          if (matches(entry, page)) return read_entry(entry, page);
        }
      } else if (doc["page"] && matches(doc, page)) {
        return read_entry(doc, page);
      }
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw base::InputError(what + ": " + name_);
  }

  void visit(const YAML::Node& n) {
    visits_ += 1 + (n.IsMap() || n.IsSequence() ? n.size() : 0);
    if (visits_ > MAX_VISITS)
      fail("台本の中身が多すぎます（別名 * の参照が重なりすぎていないか確認してください）");
  }

  bool matches(const YAML::Node& entry, int page) {
    if (!entry.IsMap()) return false;
    const YAML::Node v = entry["page"];
    if (!v || v.IsNull()) return false;
    if (!v.IsScalar()) fail("台本の page が数字ではありません");
    std::optional<long long> n = parse_int(v.Scalar());
    if (!n) fail("台本の page が数字ではありません（「" + quote(v.Scalar()) + "」）");
    return *n == page;
  }

  // Text of the file inside a message: valid UTF-8 (the file need not be) and short.
  static std::string quote(const std::string& text) {
    std::u32string s = base::to_u32(text);
    if (s.size() > 40) s = s.substr(0, 40) + U"…";
    return base::to_utf8(s);
  }

  static std::optional<long long> parse_int(const std::string& s) {
    std::string t = base::strip(s);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size() || t.size() - i > 12) return std::nullopt;
    long long v = 0;
    for (size_t k = i; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      v = v * 10 + (t[k] - '0');
    }
    return t[0] == '-' ? -v : v;
  }

  // A text field: missing or null gives `fallback`; a list or mapping is an error.
  std::string scalar(const YAML::Node& parent, const char* key, const std::string& where,
                     const std::string& fallback) {
    const YAML::Node v = parent[key];
    if (!v || v.IsNull()) return fallback;
    if (!v.IsScalar())
      fail(where + "の " + key + " が文字ではありません（リストや対応付けは使えません）");
    text_bytes_ += v.Scalar().size();
    if (text_bytes_ > MAX_TEXT_BYTES)
      fail("台本の文字が多すぎます（別名 * の参照が重なりすぎていないか確認してください）");
    return v.Scalar();
  }

  std::vector<ScriptLine> read_entry(const YAML::Node& entry, int page) {
    const std::string p = "台本の P" + base::pad3(page);
    std::vector<ScriptLine> out;
    const YAML::Node panels = entry["panels"];
    if (!panels || panels.IsNull()) return out;
    if (!panels.IsSequence()) fail(p + " の panels がリストではありません");
    visit(panels);
    int panel_no = 0;
    for (const YAML::Node& panel : panels) {
      ++panel_no;
      visit(panel);
      if (panel.IsNull()) continue;
      const std::string where = p + " のコマ " + std::to_string(panel_no);
      if (!panel.IsMap()) fail(where + " が「panel_id: …」「dialogue: …」の形になっていません");
      std::optional<std::string> panel_id;
      const YAML::Node id = panel["panel_id"];
      if (id && !id.IsNull()) panel_id = scalar(panel, "panel_id", where, "");
      const YAML::Node dialogue = panel["dialogue"];
      if (!dialogue || dialogue.IsNull()) continue;
      if (!dialogue.IsSequence()) fail(where + " の dialogue がリストではありません");
      visit(dialogue);
      int line_no = 0;
      for (const YAML::Node& line : dialogue) {
        ++line_no;
        visit(line);
        if (line.IsNull()) continue;
        const std::string lw = where + " のセリフ " + std::to_string(line_no);
        if (!line.IsMap()) fail(lw + " が「text: …」の形になっていません");
        ScriptLine l;
        l.text = clean(scalar(line, "text", lw, ""));
        l.speaker = scalar(line, "speaker", lw, "");
        l.panel = panel_id;
        if (dialogue_) l.bubble_type = scalar(line, "bubble_type", lw, DEFAULT_BUBBLE_TYPE);
        if (!l.text.empty()) out.push_back(std::move(l));
      }
    }
    return out;
  }

  std::string clean(const std::string& text) const {
    if (dialogue_) return base::strip(text);
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
      if (c != '\n' && c != '\r') joined += c;
    return base::strip(joined);
  }

  std::string name_;
  bool dialogue_;
  size_t visits_ = 0;
  size_t text_bytes_ = 0;
};

// yaml-cpp's LoadAll never ends on some broken streams (a "," at the top of a document): the
// parser hands out empty documents without reading on, until memory runs out. A first pass
// that builds no nodes stops at the first document that starts where the one before it did.
class DocumentGuard : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark& mark) override {
    if (started_ && mark.pos == last_.pos)
      throw YAML::ParserException(mark, "the document reads nothing");
    started_ = true;
    last_ = mark;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

 private:
  bool started_ = false;
  YAML::Mark last_;
};

std::vector<YAML::Node> load_all(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentGuard guard;
  while (parser.HandleNextDocument(guard)) {
  }
  return YAML::LoadAll(text);
}

// YAML's line breaks are CR LF, LF and a lone CR (as old Mac editors write); the parser and the
// code-fence filter take LF only.
std::string lf_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

std::vector<YAML::Node> parse_script(const fs::path& path) {
  const std::string name = name_of(path);
  std::error_code ec;
  // Not a regular file (a folder, a device) or absurdly large: refuse before reading.
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
    throw base::ProcessingError("ファイルを読めません: " + name);
  uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > MAX_SCRIPT_BYTES)
    throw base::InputError("台本ファイルが大きすぎます（16 MB まで）: " + name);
  std::string text = strip_code_fences(lf_line_breaks(base::read_text_file(path).text));
  try {
    return load_all(text);
  } catch (const YAML::DeepRecursion&) {
    throw base::InputError("台本の入れ子が深すぎます: " + name);
  } catch (const YAML::Exception& e) {
    std::string where;
    if (e.mark.line >= 0)
      where = "（" + std::to_string(e.mark.line + 1) + " 行目 " +
              std::to_string(e.mark.column + 1) + " 文字目）";
    throw base::InputError("台本を YAML として読めません" + where + ": " + name);
  }
}

std::optional<std::vector<ScriptLine>> load(const fs::path& script, int page, bool dialogue) {
  std::vector<YAML::Node> docs = parse_script(script);
  try {
    return Reader(script, dialogue).find(docs, page);
  } catch (const YAML::Exception&) {
    throw base::InputError("台本を読めません（形が正しくありません）: " + name_of(script));
  }
}

}  // namespace

std::string strip_code_fences(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    size_t i = 0;
    while (true) {
      if (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
        ++i;
      } else if (line.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
        i += 3;
      } else {
        break;
      }
    }
    if (line.substr(i, 3) != "```") {
      out.append(line);
      if (!last) out += '\n';
    }
    if (last) break;
    pos = end + 1;
  }
  return out;
}

std::optional<std::vector<ScriptLine>> load_page_texts(const fs::path& script, int page) {
  return load(script, page, false);
}

std::optional<std::vector<ScriptLine>> load_page_dialogue(const fs::path& script, int page) {
  return load(script, page, true);
}

std::optional<int> page_from_name(const fs::path& path) {
  std::u32string stem = base::to_u32(path.stem().string());
  for (size_t i = 0; i < stem.size(); ++i) {
    if (base::digit_value(stem[i]) < 0) continue;
    int value = 0;
    for (size_t k = i; k < stem.size() && k < i + 3 && base::digit_value(stem[k]) >= 0; ++k)
      value = value * 10 + base::digit_value(stem[k]);
    return value;
  }
  return std::nullopt;
}

}  // namespace typeset

#include "typeset/bubble_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

fs::path write_script(const base::TempDir& dir, const std::string& text,
                      const std::string& name = "script.yaml") {
  fs::path p = dir.path() / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::vector<std::string> texts(const std::optional<std::vector<ScriptLine>>& lines) {
  std::vector<std::string> out;
  if (lines)
    for (const ScriptLine& l : *lines) out.push_back(l.text);
  return out;
}

const char* PAGES_LIST = R"(title: テスト
pages:
  - page: 1
    panels:
      - panel_id: 1
        dialogue:
          - speaker: 太郎
            text: おはよう！
          - text: "　 "
      - panel_id: p2
        dialogue:
          - text: |
              今日は
              いい天気だね
            bubble_type: Thought
  - page: 2
    panels:
      - dialogue:
          - text: 100
  - page: 2
    panels:
      - dialogue:
          - text: 二つ目の P002
)";

const char* PER_DOCUMENT = R"(page: 1
panels:
  - panel_id: 1
    dialogue:
      - speaker: 太郎
        text: おはよう！
      - text: "　 "
  - panel_id: p2
    dialogue:
      - text: |
          今日は
          いい天気だね
        bubble_type: Thought
---
page: 2
panels:
  - dialogue:
      - text: 100
---
page: 2
panels:
  - dialogue:
      - text: 二つ目の P002
)";

TEST(Script, ListAndDocumentFormsReadTheSame) {
  base::TempDir dir;
  fs::path a = write_script(dir, PAGES_LIST, "a.yaml");
  fs::path b = write_script(dir, PER_DOCUMENT, "b.yaml");
  // The same script pasted inside a Markdown fence, with a BOM and CRLF line ends.
  std::string fenced = "\xEF\xBB\xBF```yaml\r\n";
  for (char c : std::string(PAGES_LIST))
    fenced += c == '\n' ? std::string("\r\n") : std::string(1, c);
  fenced += "  ```\r\n";
  fs::path c = write_script(dir, fenced, "c.yaml");
  // Line ends of a lone CR, as old Mac editors write them (YAML takes them as line breaks).
  std::string cr = PER_DOCUMENT;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  fs::path d = write_script(dir, cr, "d.yaml");

  for (const fs::path& p : {a, b, c, d}) {
    auto lines = load_page_texts(p, 1);
    ASSERT_TRUE(lines) << p;
    // The blank line is skipped; the block text loses its line breaks.
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"おはよう！", "今日はいい天気だね"})) << p;
    EXPECT_EQ((*lines)[0].speaker, "太郎");
    EXPECT_EQ((*lines)[0].panel, "1");
    EXPECT_EQ((*lines)[1].speaker, "");
    EXPECT_EQ((*lines)[1].panel, "p2");
    EXPECT_EQ((*lines)[1].bubble_type, "");  // not read for the command

    auto dialogue = load_page_dialogue(p, 1);
    ASSERT_TRUE(dialogue);
    ASSERT_EQ(dialogue->size(), 2u);
    EXPECT_EQ((*dialogue)[0].bubble_type, DEFAULT_BUBBLE_TYPE);
    EXPECT_EQ((*dialogue)[1].text, "今日は\nいい天気だね");
    EXPECT_EQ((*dialogue)[1].bubble_type, "Thought");

    // A number is taken as its text; the first entry of a page number wins.
    EXPECT_EQ(texts(load_page_texts(p, 2)), std::vector<std::string>{"100"}) << p;
    EXPECT_FALSE(load_page_texts(p, 3)) << p;
  }
}

TEST(Script, EmptyPagesAndIgnoredDocuments) {
  base::TempDir dir;
  fs::path p = write_script(dir, R"(- just a list
---
plain text document
---
page: 4
---
page: 5
panels:
  - panel_id: 1
  - dialogue:
  - dialogue:
      - speaker: 花子
      - text:
      -
---
page: ~
panels: [{dialogue: [{text: 番号なし}]}]
---
pages: not a list
page: 6
panels: [{dialogue: [{text: 六}]}]
)");
  // Pages without lines give an empty list, unknown pages nothing.
  ASSERT_TRUE(load_page_texts(p, 4));
  EXPECT_TRUE(load_page_texts(p, 4)->empty());
  ASSERT_TRUE(load_page_texts(p, 5));
  EXPECT_TRUE(load_page_texts(p, 5)->empty());
  EXPECT_FALSE(load_page_texts(p, 0));
  EXPECT_EQ(texts(load_page_texts(p, 6)), std::vector<std::string>{"六"});
}

TEST(Script, MalformedScriptsAreInputErrors) {
  base::TempDir dir;
  const struct {
    const char* name;
    std::string text;
    const char* message_part;
  } cases[] = {
      {"not yaml", "page: 1\npanels: [\n  - {text: \"unterminated\n", "YAML として読めません"},
      {"page not a number", "page: いち\npanels: []\n", "page が数字ではありません"},
      {"page a list", "page: [1]\n", "page が数字ではありません"},
      // The page value is quoted in the message, cut short; a file that is not UTF-8 is read
      // as Shift-JIS (E3 81 is 縺 there).
      {"page not UTF-8", "page: \"2\xe3\x81\"\n", "page が数字ではありません（「2縺」）"},
      {"page a long text", "page: " + std::string(5000, 'x') + "\n", "page が数字ではありません"},
      {"text a mapping", "page: 1\npanels:\n  - dialogue:\n      - text: {a: b}\n",
       "text が文字ではありません"},
      {"text a list", "page: 1\npanels:\n  - dialogue:\n      - text: [a, b]\n",
       "text が文字ではありません"},
      {"line a string", "page: 1\npanels:\n  - dialogue:\n      - こんにちは\n",
       "「text: …」の形になっていません"},
      {"panels a mapping", "page: 1\npanels: {dialogue: []}\n", "panels がリストではありません"},
      {"undefined alias", "page: 1\npanels: *nowhere\n", "YAML として読めません"},
      // yaml-cpp alone would hand out empty documents for these until memory ran out.
      {"stray comma", ",", "YAML として読めません（1 行目 1 文字目）"},
      {"stray comma in a later document", "page: 1\n---\n  ,\n",
       "YAML として読めません（3 行目 3 文字目）"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "入れ子が深すぎます"},
      {"deep block nesting",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "- ";
         return s + "x\n";
       }(),
       "入れ子が深すぎます"},
  };
  for (const auto& c : cases) {
    fs::path p = write_script(dir, c.text);
    try {
      load_page_texts(p, 1);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const base::InputError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.message_part), std::string::npos) << c.name << ": " << what;
      EXPECT_NE(what.find("script.yaml"), std::string::npos) << c.name << ": " << what;
      EXPECT_EQ(base::utf8_replace_invalid(what), what) << c.name;
      EXPECT_LT(what.size(), 400u) << c.name;
    }
  }
  // Entries after the first match are not examined.
  fs::path ok = write_script(dir, "pages:\n  - {page: 1}\n  - {page: x}\n");
  EXPECT_TRUE(load_page_texts(ok, 1));
  EXPECT_THROW(load_page_texts(ok, 2), base::InputError);
  // An unreadable file is the file reader's error.
  EXPECT_THROW(load_page_texts(dir.path() / "missing.yaml", 1), base::ProcessingError);
  EXPECT_THROW(load_page_texts(dir.path(), 1), base::ProcessingError);
}

// A bomb that never ended would hang here: the test's time limit is CTest's.
TEST(Script, AliasBombsEndWithAnError) {
  base::TempDir dir;
  // Each level multiplies the lines by ten through aliases: 10^7 lines from a small file.
  std::string bomb = "l0: &l0 {text: ああああああああああ}\n";
  std::string prev = "l0";
  for (int i = 1; i <= 6; ++i) {
    std::string name = "d" + std::to_string(i);
    bomb += name + ": &" + name + " [";
    for (int k = 0; k < 10; ++k) bomb += (k ? ", *" : "*") + prev;
    bomb += "]\n";
    prev = name;
  }
  // 3000 aliases of a panel whose dialogue is 3000 aliases of one line: 9 million lines.
  std::string lines = "flat: &flat [";
  for (int k = 0; k < 3000; ++k) lines += (k ? ", *l0" : "*l0");
  lines += "]\n";
  std::string panels = "panel: &panel {dialogue: *flat}\npage: 1\npanels: [";
  for (int k = 0; k < 3000; ++k) panels += (k ? ", *panel" : "*panel");
  panels += "]\n";
  const struct {
    std::string text;
    const char* message_part;
  } cases[] = {
      {bomb + "page: 1\npanels: [{dialogue: *d6}]\n", "「text: …」の形"},  // lines are lists
      {"l0: &l0 {text: ああ}\n" + lines + panels, "多すぎます"},           // 9 million lines
      {"a: &a [*a]\npage: 1\npanels: *a\n", "「panel_id: …」"},            // recursive alias
  };
  for (const auto& c : cases) {
    fs::path p = write_script(dir, c.text);
    try {
      auto got = load_page_texts(p, 1);
      ADD_FAILURE() << "no error, " << (got ? got->size() : 0) << " lines";
    } catch (const base::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  // A huge text repeated through aliases stops at the text budget.
  std::string big = "t: &t " + std::string(1 << 20, 'a') + "\npage: 1\npanels: [{dialogue: [";
  for (int k = 0; k < 40; ++k) big += (k ? ", {text: *t}" : "{text: *t}");
  big += "]}]\n";
  EXPECT_THROW(load_page_texts(write_script(dir, big), 1), base::InputError);
}

TEST(Script, PageFromName) {
  const struct {
    const char* name;
    std::optional<int> page;
  } cases[] = {
      {"P001.jpg", 1},
      {"P012_x.jpg", 12},
      {"P1234.jpg", 123},
      {"P005a.png", 5},
      {"/a/b7/P003.jpg", 3},
      {"page_42_final.jpeg", 42},
      {"cover.jpg", std::nullopt},
      {"P.jpg", std::nullopt},
      {"Ｐ０１２.jpg", 12},
      {"P\u0660\u0661\u0662.jpg", 12},  // Arabic-Indic, as the page list reads them
      {"v2_P005.jpg", 2},
      {"P001_typeset.jpg", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(page_from_name(c.name), c.page) << c.name;
}

TEST(Script, CodeFences) {
  EXPECT_EQ(strip_code_fences("```yaml\na: 1\n  ```\nb: 2\n"), "a: 1\nb: 2\n");
  EXPECT_EQ(strip_code_fences("a: \"```\"\n"), "a: \"```\"\n");
  EXPECT_EQ(strip_code_fences("\t```\n``\n"), "``\n");
}

}  // namespace
}  // namespace typeset

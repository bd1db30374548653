/*
 * Builds a complete PDF in memory: a catalog, a pages tree, and a page with its content stream for
 * each requested size. It can add a standard-security encryption dictionary. Objects are written
 * in order while their byte offsets are recorded, then an xref table and a trailer point at them,
 * so a strict reader can open the file.
 */
#pragma once
// Writes small but real PDF files for tests: pages of given sizes in points, each with a few
// filled rectangles so the rendering has content.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct PdfOptions {
  bool encrypted = false;  // a standard-security dictionary whose user password is not empty
};

inline std::string make_pdf_bytes(const std::vector<std::pair<double, double>>& page_sizes,
                                  PdfOptions opt = {}) {
  // objs[i] becomes object i + 1. Object 1 is the catalog and object 2 the pages tree; page i is
  // object 3 + 2i and its content is object 4 + 2i, so two pages use objects 3, 5 and contents 4,
  // 6.
  std::vector<std::string> objs;  // object i + 1
  const size_t n = page_sizes.size();
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i) {
    char box[128];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", page_sizes[i].first, page_sizes[i].second);
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " +
                   std::to_string(4 + 2 * i) + " 0 R >>");
    char content[256];
    // A black rectangle at (10, 10), a third of the page in size, then a grey one at the page
    // centre, a quarter of the page in size. For 600×800 these are 200×266.667 and 150×200 at
    // (300, 400).
    std::snprintf(content, sizeof content, "0 0 0 rg 10 10 %g %g re f 0.5 g %g %g %g %g re f\n",
                  page_sizes[i].first / 3, page_sizes[i].second / 3, page_sizes[i].first / 2,
                  page_sizes[i].second / 2, page_sizes[i].first / 4, page_sizes[i].second / 4);
    // The /Length counts the content's bytes, including its final newline, which ends right before
    // "endstream".
    objs.push_back("<< /Length " + std::to_string(std::string(content).size()) + " >>\nstream\n" +
                   content + "endstream");
  }
  // Added after every page, so its object number is objs.size(), which the trailer's /Encrypt
  // refers to.
  if (opt.encrypted) {
    const std::string h32(64, 'A');
    objs.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + h32 + "> /U <" + h32 + "> /P -4 >>");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Each object's byte offset is taken before it is appended, for its xref entry.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // A single xref subsection starting at object 0, whose count includes the free entry 0.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry is a 10-digit offset, generation 00000 and "n", padded with a space to the 20
    // bytes that PDF readers expect.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R";
  if (opt.encrypted)
    out += " /Encrypt " + std::to_string(objs.size()) +
           " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  // startxref gives the byte offset of the "xref" keyword.
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline void write_pdf(const std::filesystem::path& path,
                      const std::vector<std::pair<double, double>>& page_sizes,
                      PdfOptions opt = {}) {
  // Binary mode keeps the bytes unchanged, so the recorded offsets stay correct.
  std::ofstream(path, std::ios::binary) << make_pdf_bytes(page_sizes, opt);
}

}  // namespace testing_support
